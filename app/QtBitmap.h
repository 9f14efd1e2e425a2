// Pictures for the windows: our bitmaps in Qt's form, and picture files of
// every kind the windows show.
#pragma once

#include <QImage>
#include <QString>

namespace lanternix {

class TBitmap;

// A copy of the bitmap as an opaque 32-bit image, top row first.
QImage ToQImage(const TBitmap& bitmap);

// Reads a picture file: BMP files through our own reader (every depth it
// knows, any height), other formats through Qt's readers. Throws on a file
// that is missing or cannot be read.
QImage LoadPicture(const QString& path);

} // namespace lanternix
