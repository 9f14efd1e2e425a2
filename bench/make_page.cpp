// make_page WIDTH HEIGHT OUT.bmp: writes the benchmarks' page picture as a
// 32-bit BMP file, as the capture writes wb.bmp.
#include "PagePicture.h"

#include "raster/Errors.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_page WIDTH HEIGHT OUT.bmp\n");
        return 2;
    }
    char* end = nullptr;
    const long width = std::strtol(argv[1], &end, 10);
    const bool widthOk = *end == '\0';
    const long height = std::strtol(argv[2], &end, 10);
    if (!widthOk || *end != '\0' || width < 1 || height < 1 || width > 65535 || height > 1000000) {
        std::fprintf(stderr, "make_page: WIDTH must be 1 to 65535 and HEIGHT 1 to 1000000\n");
        return 2;
    }
    try {
        lanternix::bench::MakePagePicture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height))
            .SaveFile(argv[3]);
    } catch (const lanternix::Exception& e) {
        std::fprintf(stderr, "make_page: %s\n", e.what());
        return 1;
    }
    return 0;
}
