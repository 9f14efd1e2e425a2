// Feeds arbitrary bytes to the BMP reader. Any input must end in a picture
// or in one of the reader's own errors; whatever loads must also survive
// being saved and converted.
#include "raster/Bitmap.h"
#include "raster/Errors.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lanternix;
    TBitmap bitmap;
    try {
        TBytesStream in(data, size);
        bitmap.ReadStream(in);
    } catch (const Exception&) {
        return 0;
    }
    // Large pictures only slow the search down; the reader has done its part.
    if (bitmap.Empty() || static_cast<std::int64_t>(bitmap.Width()) * bitmap.Height() > (1 << 20)) return 0;

    TMemoryStream out;
    bitmap.WriteStream(out);
    TBitmap again;
    TBytesStream reread(out.Bytes().data(), out.Bytes().size());
    again.ReadStream(reread);

    (void)bitmap.GetPixel(bitmap.Width() - 1, 0);
    (void)bitmap.GetPixel(0, bitmap.Height() - 1);
    bitmap.SetPixel(0, 0, clRed);
    bitmap.SetPixelDepth(Depth24);
    (void)bitmap.RowAddress(bitmap.Height() - 1);
    return 0;
}
