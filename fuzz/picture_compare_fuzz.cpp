// Feeds arbitrary bytes to the comparison's picture reader (libpng, libjpeg,
// giflib and the BMP reader, told apart by the first bytes). Any input must
// end in a picture or in one of the reader's own errors; a picture that
// loads is compared with itself (the same, with nothing inserted or
// removed) and with itself less its top rows (any outcome, no fault).
#include "compare/Compare.h"
#include "compare/PictureFile.h"
#include "raster/Errors.h"

#include "fuzz/FuzzCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The reader takes a file: one of our own for the whole run.
const std::string& InputFile() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        std::string name = std::string(folder && *folder ? folder : "/tmp") + "/picture_compare_fuzz-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0) std::abort();
        ::close(fd);
        std::atexit([] { std::remove(InputFile().c_str()); });
        return name;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lanternix;
    std::FILE* file = std::fopen(InputFile().c_str(), "wb");
    if (!file) std::abort();
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);

    TBitmap picture;
    try {
        // Large pictures only slow the search down.
        picture = ReadPicture(InputFile(), 1 << 20);
    } catch (const Exception&) {
        return 0;
    }
    FUZZ_CHECK(picture.Width() > 0 && picture.Height() > 0 && picture.BitsPerPixel() == 32);

    TBitmap diff;
    const TComparison self = ComparePictures(picture, picture, {}, &diff);
    FUZZ_CHECK(SameWithin(self, {}));
    FUZZ_CHECK(diff.Width() == picture.Width() && diff.Height() == picture.Height());

    if (picture.Height() > 1) {
        TBitmap shorter;
        shorter.SetWidth(picture.Width());
        shorter.SetHeight(picture.Height() / 2);
        for (std::int32_t y = 0; y < shorter.Height(); ++y)
            std::memcpy(shorter.RowAddress(y), picture.RowAddress(y + picture.Height() - shorter.Height()),
                        4 * static_cast<std::size_t>(picture.Width()));
        const TComparison cut = ComparePictures(picture, shorter, {}, &diff);
        std::int64_t rows = 0;
        for (const TRowRun& run : cut.Removed) rows += run.Rows;
        for (const TRowRun& run : cut.Inserted) rows -= run.Rows;
        FUZZ_CHECK(rows == picture.Height() - shorter.Height());
    }
    return 0;
}
