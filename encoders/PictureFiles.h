// The one road from a picture to the files asked for: the capture, the
// batch, the thumbnail command and the window's save commands all take it.
// Rows arrive as the browser paints them (or all at once, from a finished
// picture), and each output is written by the writer of its format
// (PictureWriter.h); a PNG output can be deflated band by band while the
// page is still being drawn.
#pragma once

#include "encoders/PictureWriter.h"
#include "encoders/PngUnit.h"
#include "raster/Bitmap.h"
#include "raster/RowWorker.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lanternix {

class TFileStream;
class TRgbRows;

// One file to write, in the format its name asked for.
struct TPictureOutput {
    std::string FileName;
    TPictureFormat Format;
};

// How the outputs are written: the JPEG quality, and how hard a PNG's
// deflate works (the window's files keep Standard).
struct TFileSettings {
    int Quality = 90;
    TPngCompression Png = TPngCompression::Standard;
    // A BMP file of this very picture in its own depth, written already
    // (wb.bmp): a BMP output would hold its very bytes, so it is copied
    // rather than written again. Empty: none.
    std::string SameBmp;
};

// A PNG output compressed while the page is still being captured: the
// capture hands over each band of rows as it is drawn, and a thread of our
// own deflates it while the browser paints the next one. The file is the
// one WritePicture writes for the finished picture (RGB, no transparent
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
    void Write(std::shared_ptr<TRgbRows>& rows, std::int32_t firstRow, std::int32_t rowCount) noexcept;
    void Stop();
    void Discard();

    std::string target_;
    TPngCompression compression_;
    std::int32_t width_ = 0, height_ = 0;
    std::int32_t queued_ = 0; // rows handed over so far
    bool broken_ = false;     // the stream cannot be trusted to be whole
    // The deflating thread's: the file, its writer and what failed there,
    // read once it has ended.
    std::unique_ptr<TFileStream> file_;
    std::unique_ptr<TPngRowWriter> writer_;
    std::exception_ptr failure_;
    std::unique_ptr<TRowWorker> worker_;
};

// The outputs of one picture. The first PNG output is compressed from the
// rows as they arrive (RowsReady, the capture's rows-ready handler); Finish
// then writes every output that is not in place yet from the finished
// picture. Dropped before Finish (a capture that failed part-way), it
// leaves no file behind, not even a part, and every old file as it was.
class TPictureFiles {
public:
    TPictureFiles(std::vector<TPictureOutput> Outputs, TFileSettings Settings);
    ~TPictureFiles();
    TPictureFiles(const TPictureFiles&) = delete;
    TPictureFiles& operator=(const TPictureFiles&) = delete;

    // Rows of Picture that are final, top rows first, every row once.
    void RowsReady(const TBitmap& Picture, std::int32_t FirstRow, std::int32_t RowCount);

    // Writes every output from Picture in the order given, each whatever
    // became of the others, and returns one entry per output: null where
    // the file was written, the writer's error where it was not.
    std::vector<std::exception_ptr> Finish(const TBitmap& Picture);

private:
    std::vector<TPictureOutput> outputs_;
    TFileSettings settings_;
    std::size_t streamedIndex_; // the output of streamed_, or outputs_.size()
    std::unique_ptr<TStreamedPng> streamed_;
};

// Every output written from a finished picture (TPictureFiles::Finish).
std::vector<std::exception_ptr> WritePictureFiles(const TBitmap& Picture, const std::vector<TPictureOutput>& Outputs,
                                                  const TFileSettings& Settings);

// The first error of a Finish, raised; nothing when every file was written.
void RaiseFirstFailure(const std::vector<std::exception_ptr>& Failures);

} // namespace lanternix
