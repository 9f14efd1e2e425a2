#include "cli/Writers.h"

#include "encoders/GifImage.h"
#include "encoders/Jpeg.h"
#include "encoders/PngUnit.h"
#include "encoders/RgbRows.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace lanternix::cli {

void WriteJpegPicture(const TBitmap& Picture, const std::string& FileName, int Quality) {
    TJPEGImage jpeg;
    jpeg.CopyFrom(Picture);
    jpeg.Quality = Quality;
    jpeg.Encode();
    jpeg.SaveFile(FileName);
}

void WritePngPicture(const TBitmap& Picture, const std::string& FileName) {
    // The writer may bring its bitmap to 24 bits; a shared copy keeps the
    // caller's picture (and its depth) as it was.
    TBitmap copy;
    copy.CopyFrom(Picture);
    WritePngFile(FileName, copy, clNone);
}

void WriteGifPicture(const TBitmap& Picture, const std::string& FileName) {
    TJvGIFImage gif;
    gif.CopyFrom(Picture);
    gif.SaveFile(FileName);
}

void WritePicture(const TBitmap& Picture, const TOutput& Output, int Quality) {
    switch (Output.Format) {
    case TPictureFormat::Bmp: Picture.SaveFile(Output.FileName); break;
    case TPictureFormat::Jpeg: WriteJpegPicture(Picture, Output.FileName, Quality); break;
    case TPictureFormat::Png: WritePngPicture(Picture, Output.FileName); break;
    case TPictureFormat::Gif: WriteGifPicture(Picture, Output.FileName); break;
    }
}

namespace {

// The worker takes the rows in pieces of this size, so that an abandoned
// capture is not kept waiting for a whole band to be compressed.
constexpr std::int32_t kPieceRows = 512;

// A fresh, empty file beside path, under a name that no one else uses.
std::string MakeTemporaryBeside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (int attempt = 0; attempt <= 100; ++attempt) {
        std::string leaf = ".";
        leaf += target.filename().string();
        leaf += ".part-";
        leaf += std::to_string(::getpid());
        leaf += '-';
        leaf += std::to_string(counter++);
        const std::string name = (folder / leaf).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) break;
    }
    // What writing the file itself would have said.
    throw EPngError("Error Opening File " + path + "!");
}

} // namespace

TStreamedPng::TStreamedPng(std::string FileName) : target_(std::move(FileName)) {}

TStreamedPng::~TStreamedPng() {
    Stop();
    Discard();
}

void TStreamedPng::RowsReady(const TBitmap& Picture, std::int32_t FirstRow, std::int32_t RowCount) {
    if (broken_) return;
    try {
        if (!worker_.joinable()) {
            // A shared view of the picture's store: the rows the worker reads
            // are final, and the store outlives the capture's own bitmap.
            auto rows = std::make_shared<TRgbRows>(Picture);
            width_ = rows->Width();
            height_ = rows->Height();
            worker_ = std::thread([this, rows]() mutable { Run(std::move(rows)); });
        }
        if (FirstRow != queued_ || RowCount <= 0 || RowCount > height_ - queued_) {
            broken_ = true;
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        for (std::int32_t done = 0; done < RowCount; done += kPieceRows)
            pending_.emplace_back(FirstRow + done, std::min(kPieceRows, RowCount - done));
        queued_ += RowCount;
        wake_.notify_one();
    } catch (...) {
        broken_ = true;
    }
}

void TStreamedPng::Run(std::shared_ptr<TRgbRows> rows) {
    for (;;) {
        std::pair<std::int32_t, std::int32_t> piece;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [&] { return abandoned_ || closing_ || !pending_.empty(); });
            if (abandoned_ || pending_.empty()) return;
            piece = pending_.front();
            pending_.pop_front();
            if (failure_) continue;
        }
        try {
            if (!writer_) {
                temporary_ = MakeTemporaryBeside(target_);
                writer_ = std::make_unique<TPngRowWriter>(temporary_, width_, height_, clNone);
            }
            writer_->WriteRows(*rows, piece.first, piece.second);
            // The last row is in: let go of the picture, so that the capture
            // can convert it for its preview where it lies.
            if (writer_->Complete()) rows.reset();
        } catch (...) {
            std::lock_guard<std::mutex> guard(lock_);
            failure_ = std::current_exception();
        }
    }
}

void TStreamedPng::Stop() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        abandoned_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void TStreamedPng::Discard() {
    writer_.reset(); // closes the file
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool TStreamedPng::Commit() {
    if (worker_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            closing_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }
    if (failure_) {
        Discard();
        std::rethrow_exception(failure_);
    }
    if (broken_ || !writer_ || queued_ != height_ || !writer_->Complete()) {
        Discard();
        return false;
    }
    writer_.reset();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        Discard();
        throw EPngError("Error Opening File " + target_ + "!");
    }
    temporary_.clear();
    return true;
}

} // namespace lanternix::cli
