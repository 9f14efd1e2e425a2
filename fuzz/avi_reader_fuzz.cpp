// Feeds arbitrary bytes to the AVI reader as a file's content. Any input must
// end in a clip or in one of the reader's own errors, and a clip is one the
// waiting animation can play: at least one frame, every frame of the clip's
// size, a frame time within the reader's bounds.
#include "app/AviReader.h"
#include "fuzz/FuzzCheck.h"
#include "raster/Errors.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lanternix;
    const std::vector<std::uint8_t> bytes(data, data + size);
    TAviClip clip;
    try {
        clip = ReadAviBytes(bytes, 12);
    } catch (const Exception&) {
        return 0;
    }
    FUZZ_CHECK(!clip.Frames.empty() && clip.Frames.size() <= 12);
    FUZZ_CHECK(clip.Width > 0 && clip.Height > 0);
    FUZZ_CHECK(clip.FrameMicroseconds >= 10000 && clip.FrameMicroseconds <= 10000000);
    for (const TBitmap& frame : clip.Frames) {
        FUZZ_CHECK(frame.Width() == clip.Width && frame.Height() == clip.Height);
        (void)frame.GetPixel(clip.Width - 1, clip.Height - 1);
    }
    return 0;
}
