#include "encoders/PictureFiles.h"

#include "encoders/RgbRows.h"
#include "raster/Errors.h"
#include "raster/Stream.h"
#include "raster/WorkFiles.h"

#include <algorithm>

namespace lanternix {

namespace {

// The worker takes the rows in pieces of this size, so that an abandoned
// capture is not kept waiting for a whole band to be compressed.
constexpr std::int32_t kPieceRows = 512;

} // namespace

TStreamedPng::TStreamedPng(std::string FileName, TPngCompression Compression)
    : target_(std::move(FileName)), compression_(Compression) {}

TStreamedPng::~TStreamedPng() {
    Stop();
    Discard();
}

void TStreamedPng::RowsReady(const TBitmap& Picture, std::int32_t FirstRow, std::int32_t RowCount) {
    if (broken_) return;
    try {
        if (!worker_) {
            // A shared view of the picture's store: the rows the worker reads
            // are final, and the store outlives the capture's own bitmap.
            auto rows = std::make_shared<TRgbRows>(Picture);
            width_ = rows->Width();
            height_ = rows->Height();
            worker_ = std::make_unique<TRowWorker>(
                [this, rows](std::int32_t first, std::int32_t count) mutable { Write(rows, first, count); });
        }
        if (FirstRow != queued_ || RowCount <= 0 || RowCount > height_ - queued_) {
            broken_ = true;
            return;
        }
        for (std::int32_t done = 0; done < RowCount; done += kPieceRows)
            worker_->Push(FirstRow + done, std::min(kPieceRows, RowCount - done));
        queued_ += RowCount;
    } catch (...) {
        broken_ = true;
    }
}

void TStreamedPng::Write(std::shared_ptr<TRgbRows>& rows, std::int32_t firstRow, std::int32_t rowCount) noexcept {
    if (failure_) return;
    try {
        if (!writer_) {
            file_ = CreatePngFile(target_);
            writer_ = std::make_unique<TPngRowWriter>(*file_, width_, height_, clNone, compression_);
        }
        writer_->WriteRows(*rows, firstRow, rowCount);
        // The last row is in: let go of the picture. While these rows share
        // its store, any change to the picture (a conversion, a pixel set)
        // would first copy the whole of it, a tall page's pixel file
        // included.
        if (writer_->Complete()) rows.reset();
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void TStreamedPng::Stop() { worker_.reset(); }

void TStreamedPng::Discard() {
    writer_.reset();
    file_.reset(); // the old file stays
}

bool TStreamedPng::Commit() {
    if (worker_) {
        worker_->Finish();
        worker_.reset();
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
    try {
        ClosePngFile(*file_);
    } catch (...) {
        Discard();
        throw;
    }
    file_.reset();
    return true;
}

TPictureFiles::TPictureFiles(std::vector<TPictureOutput> Outputs, TFileSettings Settings)
    : outputs_(std::move(Outputs)), settings_(Settings), streamedIndex_(outputs_.size()) {
    // One PNG is deflated while the page is drawn: a second such thread
    // would only take the browser's core.
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        if (outputs_[i].Format != TPictureFormat::Png) continue;
        streamed_ = std::make_unique<TStreamedPng>(outputs_[i].FileName, settings_.Png);
        streamedIndex_ = i;
        break;
    }
}

TPictureFiles::~TPictureFiles() = default;

void TPictureFiles::RowsReady(const TBitmap& Picture, std::int32_t FirstRow, std::int32_t RowCount) {
    if (streamed_) streamed_->RowsReady(Picture, FirstRow, RowCount);
}

std::vector<std::exception_ptr> TPictureFiles::Finish(const TBitmap& Picture) {
    std::vector<std::exception_ptr> failures(outputs_.size());
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        try {
            if (i == streamedIndex_) {
                const bool written = streamed_->Commit();
                streamed_.reset();
                if (written) continue;
            }
            if (outputs_[i].Format == TPictureFormat::Bmp && !settings_.SameBmp.empty()) {
                std::error_code error;
                if (!CopyWorkFile(settings_.SameBmp, outputs_[i].FileName, &error))
                    throw EFCreateError(FileCreateMessage(outputs_[i].FileName, error.value()));
                continue;
            }
            WritePicture(Picture, outputs_[i].Format, outputs_[i].FileName, settings_.Quality, settings_.Png);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    }
    return failures;
}

std::vector<std::exception_ptr> WritePictureFiles(const TBitmap& Picture, const std::vector<TPictureOutput>& Outputs,
                                                  const TFileSettings& Settings) {
    // No rows came ahead: the streamed PNG, never started, is written from
    // the finished picture like the rest.
    return TPictureFiles(Outputs, Settings).Finish(Picture);
}

void RaiseFirstFailure(const std::vector<std::exception_ptr>& Failures) {
    for (const std::exception_ptr& failure : Failures)
        if (failure) std::rethrow_exception(failure);
}

} // namespace lanternix
