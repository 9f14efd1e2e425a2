// The encoders as the commands call them.
#pragma once

#include "cli/Options.h"
#include "encoders/PngUnit.h"
#include "raster/Bitmap.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace lanternix::cli {

// The picture in the output's format, as the window's save commands write
// it (encoders/PictureWriter.h); a PNG file with the deflate settings
// asked for (the window's are Standard), a slice of rows at a time.
void WritePicture(const TBitmap& Picture, const TOutput& Output, int Quality,
                  TPngCompression Png = TPngCompression::Standard);

} // namespace lanternix::cli

namespace lanternix {
class TFileStream;
class TPngRowWriter;
class TRgbRows;
} // namespace lanternix

namespace lanternix::cli {

// A PNG output compressed while the page is still being captured: the
// capture hands over each band of rows as it is drawn, and a thread of our
// own deflates it while the browser paints the next one. The file is the
// one WritePngPicture writes for the finished picture (RGB, no transparent
// colour). It grows as the replacement of FileName (FileReplacement.h) and
// only Commit puts it in place; dropped without Commit, it leaves nothing
// and the old file as it was.
class TStreamedPng {
public:
    explicit TStreamedPng(std::string FileName, TPngCompression Compression = TPngCompression::Standard);
    ~TStreamedPng();
    TStreamedPng(const TStreamedPng&) = delete;
    TStreamedPng& operator=(const TStreamedPng&) = delete;

    const std::string& FileName() const { return target_; }

    // The capture's rows-ready handler. Never throws: a problem here only
    // means the file is written the usual way afterwards.
    void RowsReady(const TBitmap& Picture, std::int32_t FirstRow, std::int32_t RowCount);

    // Waits for the rest of the rows and returns true once the file is in
    // place. False when the picture never came in whole, leaving nothing
    // behind: the caller writes it the usual way. A failure of the writer
    // (the file cannot be made or written) is raised as WritePngFile raises
    // it.
    bool Commit();

private:
    void Run(std::shared_ptr<TRgbRows> rows);
    void Stop();
    void Discard();

    std::string target_;
    TPngCompression compression_;
    std::int32_t width_ = 0, height_ = 0;
    std::int32_t queued_ = 0; // rows handed over so far
    bool broken_ = false;     // the stream cannot be trusted to be whole
    std::unique_ptr<TFileStream> file_;
    std::unique_ptr<TPngRowWriter> writer_;

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::pair<std::int32_t, std::int32_t>> pending_;
    bool closing_ = false;   // no more rows will come
    bool abandoned_ = false; // stop at once
    std::exception_ptr failure_;
    std::thread worker_;
};

} // namespace lanternix::cli
