// A picture's BMP file written while the picture is still being drawn: each
// run of final rows goes to its place in the file as it is handed over, and
// the disk is asked to start on it at once, so that once the last row is in
// the file only has to be put in place. The file holds the very bytes
// TBitmap::SaveFile writes, and replaces the old one only whole
// (FileReplacement.h).
#pragma once

#include "raster/Bitmap.h"
#include "raster/RowRuns.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lanternix {

class TFileReplacement;

class TStreamedBmp {
public:
    explicit TStreamedBmp(std::string FileName);
    // Without Commit, the new file goes and the old one stays as it was.
    ~TStreamedBmp();
    TStreamedBmp(const TStreamedBmp&) = delete;
    TStreamedBmp& operator=(const TStreamedBmp&) = delete;

    // Rows of Picture that are final, top rows first, every row once. Never
    // throws: a file that cannot be made or written only means that Commit
    // declines.
    void RowsReady(const TBitmap& Picture, std::int32_t FirstRow, std::int32_t RowCount) noexcept;

    // Puts the file in place once every row of Picture was written, and
    // returns true. False, with nothing written and the old file as it
    // was, when a row is missing or the file failed: the caller saves the
    // picture the usual way, which says what went wrong.
    bool Commit(const TBitmap& Picture) noexcept;

private:
    void Start(const TBitmap& Picture);
    void WriteAt(const std::uint8_t* bytes, std::uint64_t n, std::uint64_t offset);

    std::string fileName_;
    std::unique_ptr<TFileReplacement> file_;
    std::uint64_t headerSize_ = 0;
    TRowRuns runs_;
    bool broken_ = false;
};

} // namespace lanternix
