/*
 * Turns bitmaps into opaque Qt images and loads picture files, sending files that begin with the
 * BMP signature to the bitmap reader and every other file to Qt's readers.
 */
#include "app/QtBitmap.h"

#include "raster/Bitmap.h"
#include "raster/Errors.h"

#include <QFile>
#include <QImageReader>

#include <cstring>

namespace lanternix {

QImage ToQImage(const TBitmap& source) {
    if (source.Empty()) return {};
    const TBitmap* bitmap = &source;
    TBitmap converted;
    // Depths other than 24 and 32 bits are first copied and converted to 24, so the loop below
    // only ever reads three- or four-byte pixels.
    if (source.BitsPerPixel() != 32 && source.BitsPerPixel() != 24) {
        converted.CopyFrom(source);
        converted.SetPixelDepth(Depth24);
        bitmap = &converted;
    }
    QImage image(bitmap->Width(), bitmap->Height(), QImage::Format_RGB32);
    if (image.isNull()) throw EOutOfResources(msg::OutOfResources);
    const int width = bitmap->Width();
    const bool wide = bitmap->BitsPerPixel() == 32;
    for (int y = 0; y < bitmap->Height(); ++y) {
        const std::uint8_t* in = bitmap->RowAddress(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Pixels are stored blue, green, red; a 32-bit pixel's fourth byte is skipped, so the
        // image stays opaque.
        for (int x = 0; x < width; ++x, in += wide ? 4 : 3) out[x] = qRgb(in[2], in[1], in[0]);
    }
    return image;
}

QImage LoadPicture(const QString& path) {
    QFile probe(path);
    char magic[2] = {};
    // A file that cannot be opened, or is shorter than two bytes, falls through to Qt's reader,
    // and that reader's failure throws.
    if (probe.open(QIODevice::ReadOnly) && probe.read(magic, 2) == 2 && magic[0] == 'B' &&
        magic[1] == 'M') {
        probe.close();
        TBitmap bitmap;
        bitmap.LoadFile(path.toStdString());
        return ToQImage(bitmap);
    }
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull()) throw EInvalidGraphic(reader.errorString().toStdString());
    return image;
}

} // namespace lanternix
