// Writes one small BMP of every pixel format into the folder given, as the
// starting corpus for the reader's fuzzer.
#include "raster/Bitmap.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace lanternix;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bmp_seeds FOLDER\n");
        return 2;
    }
    const struct {
        TPixelDepth depth;
        const char* name;
    } formats[] = {{Depth1, "1bit"},   {Depth4, "4bit"},   {Depth8, "8bit"},   {Depth15, "15bit"},
                   {Depth16, "16bit"}, {Depth24, "24bit"}, {Depth32, "32bit"}, {DepthDisplay, "display"}};
    for (const auto& format : formats) {
        TBitmap bitmap;
        bitmap.SetWidth(5);
        bitmap.SetHeight(3);
        bitmap.SetPixelDepth(Depth24);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) bitmap.SetPixel(x, y, RGBColor(x * 60, y * 120, (x + y) * 30));
        bitmap.SetPixelDepth(format.depth);
        bitmap.SaveFile(std::string(argv[1]) + "/" + format.name + ".bmp");
    }
    return 0;
}
