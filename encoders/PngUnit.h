// PngUnit: a TBitmap written as an 8-bit RGB (or RGBA) PNG file by libpng.
#pragma once

#include "raster/Bitmap.h"
#include "raster/Color.h"
#include "raster/Errors.h"
#include "raster/Stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lanternix {

// The writer's own two failures:
//   "Error Opening File " + name + "!"   the file cannot be created
//   "Error Writing PNG File!"            libpng gave up, or the file could not
//                                        be written to the end
// The file replaces the old one only once it is whole (FileReplacement.h):
// after either failure the old file is as it was.
class EPngError : public Exception {
public:
    using Exception::Exception;
};

// Writes Bitmap (only read; any pixel depth) as FileName: signature, IHDR,
// one tEXt "Software", IDAT, IEND. With TransColor = clNone the file is RGB
// (colour type 2); with any other value it is RGBA (colour type 6), and the
// pixels whose colour equals TransColor's low three bytes get alpha 0.
//
// Out of memory before the file is touched: EStreamError
// "扩充内存流时内存不足" for the 24-bit copy, Exception "内存不足" for the
// rows.
void WritePngFile(const std::string& FileName, TBitmap& Bitmap, TColor TransColor);

class TRgbRows;

// How hard deflate works. Standard: libpng's defaults, which the window's
// files and WritePngFile keep. Fast: rows filtered by None or Sub and
// deflated by ISA-L at its level 1 (FastIdat.h), for captures and batches of
// many pages: several times as fast as zlib at its level 3, for about the
// same size.
enum class TPngCompression { Standard, Fast };

// The file WritePngFile writes to, made the same way: a new file that
// replaces FileName once closed (FileReplacement.h), or "Error Opening File
// " + FileName + "!" when it cannot be made.
std::unique_ptr<TFileStream> CreatePngFile(const std::string& FileName);
// Puts the file in place: "Error Writing PNG File!" when that fails, and
// then the old file stays as it was.
void ClosePngFile(TFileStream& File);

// The libpng session behind WritePngFile, open to rows that arrive a few at
// a time: a picture that is still being drawn can be compressed band by
// band, top first, and the file comes out byte for byte as WritePngFile
// would write it for the finished picture with the same TransColor (which
// alone decides RGB or RGBA, so it is known before any row).
//
// The constructor writes the signature, IHDR and tEXt; WriteRows then takes
// the rows in order, and the last row also writes IEND. A failure of libpng
// or of the sink is "Error Writing PNG File!". When libpng makes no write
// structure at all, nothing is written and no error is raised, as in
// WritePngFile.
class TPngRowWriter {
public:
    // Writes to Sink, which must outlive the writer.
    TPngRowWriter(TStream& Sink, std::int32_t Width, std::int32_t Height, TColor TransColor,
                  TPngCompression Compression = TPngCompression::Standard);
    // Writes the file FileName as WritePngFile does ("Error Opening File " +
    // name + "!" when it cannot be made): the last row puts it in place of
    // the old one. A writer dropped before that, or failed, leaves the old
    // file as it was and nothing else behind.
    TPngRowWriter(const std::string& FileName, std::int32_t Width, std::int32_t Height, TColor TransColor,
                  TPngCompression Compression = TPngCompression::Standard);
    ~TPngRowWriter();
    TPngRowWriter(const TPngRowWriter&) = delete;
    TPngRowWriter& operator=(const TPngRowWriter&) = delete;

    // Rows [FirstRow, FirstRow + RowCount) of Source, which must be the next
    // ones due and as wide as the file; converted a slice at a time, so
    // memory stays small whatever the count.
    void WriteRows(const TRgbRows& Source, std::int32_t FirstRow, std::int32_t RowCount);
    // Rows already in the file's layout (red, green, blue and with alpha an
    // alpha byte), the next RowCount ones due.
    void WriteRows(std::uint8_t* const* Rows, std::int32_t RowCount);

    std::int32_t RowsWritten() const { return written_; }
    // Every row written, IEND included, and the file put in place.
    bool Complete() const;

    // libpng's side of the writer, known only to its source file.
    struct Session;

private:
    void Start();
    void Fail();
    void Finish();

    std::unique_ptr<TFileStream> file_; // with a file name only
    std::unique_ptr<Session> session_;
    std::int32_t width_, height_;
    int bytesPerPixel_;
    TColor transparentRgb_;
    std::int32_t written_ = 0;
};

} // namespace lanternix
