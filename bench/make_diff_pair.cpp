// make_diff_pair WIDTH HEIGHT DIR: the pictures the comparison benchmark
// compares, as PNG files in DIR:
//   a.png      the benchmarks' page picture;
//   b.png      the same size with a few changes: two recoloured boxes (a
//              button, a banner's text) and a line of text moved down a
//              pixel, as a deploy changes a page;
//   grown.png  a with a 300-row banner inserted 2000 rows down.
#include "PagePicture.h"

#include "encoders/PictureWriter.h"
#include "raster/Errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace lanternix;

void Fill(TBitmap& picture, std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h, std::uint8_t r,
          std::uint8_t g, std::uint8_t b) {
    for (std::int32_t y = y0; y < y0 + h && y < picture.Height(); ++y) {
        std::uint8_t* row = picture.RowAddress(y);
        for (std::int32_t x = x0; x < x0 + w && x < picture.Width(); ++x)
            row[4 * x] = b, row[4 * x + 1] = g, row[4 * x + 2] = r;
    }
}

TBitmap Changed(const TBitmap& page) {
    TBitmap b;
    b.CopyFrom(page);
    Fill(b, 120, 900, 160, 40, 200, 40, 40);
    Fill(b, 600, page.Height() / 2, 300, 24, 20, 120, 60);
    // A band of 30 rows moved down one pixel.
    const std::int32_t top = page.Height() * 3 / 4;
    for (std::int32_t y = top + 30; y > top; --y)
        std::memcpy(b.RowAddress(y), page.RowAddress(y - 1), 4 * static_cast<std::size_t>(page.Width()));
    return b;
}

TBitmap Grown(const TBitmap& page, std::int32_t at, std::int32_t rows) {
    TBitmap grown;
    grown.SetWidth(page.Width());
    grown.SetHeight(page.Height() + rows);
    const std::size_t bytes = 4 * static_cast<std::size_t>(page.Width());
    for (std::int32_t y = 0; y < grown.Height(); ++y)
        if (y < at || y >= at + rows) std::memcpy(grown.RowAddress(y), page.RowAddress(y < at ? y : y - rows), bytes);
    Fill(grown, 0, at, page.Width(), rows, 250, 214, 90);
    Fill(grown, 40, at + 100, page.Width() / 2, 60, 30, 30, 30);
    return grown;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_diff_pair WIDTH HEIGHT DIR\n");
        return 2;
    }
    const long width = std::strtol(argv[1], nullptr, 10), height = std::strtol(argv[2], nullptr, 10);
    if (width < 1000 || height < 4000 || width > 65535 || height > 1000000) {
        std::fprintf(stderr, "make_diff_pair: WIDTH must be 1000 to 65535 and HEIGHT 4000 to 1000000\n");
        return 2;
    }
    const std::string dir = argv[3];
    try {
        const TBitmap page = bench::MakePagePicture(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        WritePicture(page, TPictureFormat::Png, dir + "/a.png", 85);
        WritePicture(Changed(page), TPictureFormat::Png, dir + "/b.png", 85);
        WritePicture(Grown(page, 2000, 300), TPictureFormat::Png, dir + "/grown.png", 85);
    } catch (const Exception& e) {
        std::fprintf(stderr, "make_diff_pair: %s\n", e.what());
        return 1;
    }
    return 0;
}
