#include "capture/PageCapture.h"

#include "raster/Stream.h"
#include "raster/WorkFiles.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>

namespace lanternix {

namespace fs = std::filesystem;

namespace {

} // namespace

std::int32_t ViewWidth(TPageWidth choice) {
    switch (choice) {
    case TPageWidth::Radio1280: return 1259;
    case TPageWidth::Radio1024: return 1024;
    case TPageWidth::Radio800: return 800;
    }
    return 1024;
}

std::int32_t PictureWidth(TPageWidth choice) {
    switch (choice) {
    case TPageWidth::Radio1280: return 1259;
    case TPageWidth::Radio1024: return 1007;
    case TPageWidth::Radio800: return 780;
    }
    return 1007;
}

std::int32_t DefaultWindowHeight(TPageWidth choice) {
    switch (choice) {
    case TPageWidth::Radio1280: return 800;
    case TPageWidth::Radio1024: return 768;
    case TPageWidth::Radio800: return 600;
    }
    return 768;
}

TPageGeometry GeometryOf(TPageWidth choice, std::int32_t windowHeight) {
    return {ViewWidth(choice), windowHeight > 0 ? windowHeight : DefaultWindowHeight(choice), PictureWidth(choice)};
}

void StartLoad(THtmlView& view, const TPageAddress& address, TPageWidth choice, std::int32_t windowHeight) {
    StartLoad(view, address, GeometryOf(choice, windowHeight));
}

void StartLoad(THtmlView& view, const TPageAddress& address, const TPageGeometry& geometry) {
    view.SetWidth(geometry.ViewWidth);
    view.SetWindowHeight(geometry.WindowHeight);
    view.Navigate(address.Text());
}

std::int32_t DevicePixels(std::int64_t length, double scale) {
    // The small allowance keeps 3 * 1.1 from coming out as 3.2999...
    const double pixels = std::floor(static_cast<double>(length) * scale + 1e-6);
    if (!(pixels <= INT32_MAX)) throw EConvertError("the picture is too large: " + std::to_string(length) + " pixels at a scale of " + std::to_string(scale));
    return static_cast<std::int32_t>(pixels);
}

double RoundHalfUp(std::int32_t Steps, double X) {
    if (Steps == 0) throw EZeroDivide(msg::ZeroDivide);
    const double f = X - std::trunc(X);
    const double t = f * Steps;
    double r = std::trunc(t);
    if (t - r >= 0.5) r += 1;
    return std::trunc(X) + r / Steps;
}

std::string PicSizeLabel(const TBitmap& picture) {
    return std::to_string(picture.Width()) + "x" + std::to_string(picture.Height());
}

std::string KBSizeLabel(std::uint64_t bytes) {
    const double kilobytes = RoundHalfUp(1, static_cast<double>(bytes) / 1024);
    char number[32];
    std::snprintf(number, sizeof number, "%.0f", kilobytes);
    return std::string("BMP :") + number + " KB";
}

std::optional<TCaptureLabels> CapturePage(THtmlView& view, const std::string& fileName, TPageWidth choice,
                                          const TRowsReadyHandler& onRowsReady) {
    return CapturePage(view, fileName, PictureWidth(choice), onRowsReady);
}

namespace {

// The view drawn into a fresh picture pictureWidth pixels wide (at the
// view's scale), its rows handed to onRowsReady as they become final. A
// picture too large for the memory and disk at hand is refused before
// anything is drawn. The rows of a file-backed picture leave memory once
// they are final and the handler has had them, so that drawing a tall page
// costs about one band of memory.
TBitmap DrawPicture(THtmlView& view, std::int32_t pictureWidth, const TRowsReadyHandler& onRowsReady,
                    std::uint64_t fileThreshold) {
    TBitmap picture;
    picture.SetFileThreshold(fileThreshold);
    // The view paints every pixel, so the picture is not made white first.
    picture.SetSizeUnfilled(DevicePixels(pictureWidth, view.Scale()), DevicePixels(view.Height(), view.Scale()));
    auto handOver = [&](std::int32_t firstRow, std::int32_t rowCount) {
        if (onRowsReady) onRowsReady(picture, firstRow, rowCount);
        picture.ReleaseRows(firstRow, rowCount);
    };
    // Only a run that continues from the top is passed on; whatever the
    // view did not report follows once it has drawn.
    std::int32_t ready = 0;
    view.SetOnRowsDrawn([&](std::int32_t firstRow, std::int32_t rowCount) {
        if (firstRow != ready || rowCount <= 0 || rowCount > picture.Height() - ready) return;
        handOver(firstRow, rowCount);
        ready += rowCount;
    });
    try {
        view.Draw(picture.DrawContext());
    } catch (...) {
        view.SetOnRowsDrawn({});
        throw;
    }
    view.SetOnRowsDrawn({});
    if (ready < picture.Height()) handOver(ready, picture.Height() - ready);
    return picture;
}

} // namespace

TPageFiles::TPageFiles(std::string fileName) : file_name_(std::move(fileName)), page_(file_name_) {}

TPageFiles::~TPageFiles() { StopWriter(false); }

TRowsReadyHandler TPageFiles::Feed(TRowsReadyHandler next) {
    return [this, next = std::move(next)](const TBitmap& picture, std::int32_t firstRow, std::int32_t rowCount) {
        if (next) next(picture, firstRow, rowCount);
        Queue(picture, firstRow, rowCount);
    };
}

void TPageFiles::Queue(const TBitmap& picture, std::int32_t firstRow, std::int32_t rowCount) {
    if (!writer_) {
        try {
            // The rows handed over are final: the writer reads them where
            // they are while the view draws the rows below.
            rows_.CopyFrom(picture);
            writer_ = std::make_unique<TRowWorker>([this](std::int32_t first, std::int32_t count) { Write(first, count); });
        } catch (...) {
            // Without a thread of their own the files are made here.
            rows_ = TBitmap();
            page_.RowsReady(picture, firstRow, rowCount);
            preview_.RowsReady(picture, firstRow, rowCount);
            return;
        }
    }
    writer_->Push(firstRow, rowCount);
}

void TPageFiles::Write(std::int32_t firstRow, std::int32_t rowCount) noexcept {
    page_.RowsReady(rows_, firstRow, rowCount);
    preview_.RowsReady(rows_, firstRow, rowCount);
    // A file-backed picture's rows leave memory again once written.
    rows_.ReleaseRows(firstRow, rowCount);
}

void TPageFiles::StopWriter(bool finish) {
    if (writer_) {
        if (finish)
            writer_->Finish();
        else
            writer_->Abandon();
        writer_.reset();
    }
    // The picture is the caller's again, to change without a copy.
    rows_ = TBitmap();
}

TCaptureLabels TPageFiles::Save(TBitmap& picture) {
    StopWriter(true);
    TCaptureLabels labels;
    labels.PicSize = PicSizeLabel(picture);
    std::exception_ptr saveFailure;
    try {
        if (!page_.Commit(picture)) picture.SaveFile(file_name_);
        TFileStream written(file_name_, TFileStream::fmOpenRead);
        labels.KBSize = KBSizeLabel(written.Size());
    } catch (...) {
        saveFailure = std::current_exception();
    }

    const fs::path page(file_name_);
    const std::string previewName =
        (page.has_parent_path() ? page.parent_path() / PreviewPictureName : fs::path(PreviewPictureName)).string();
    try {
        TBitmap preview;
        if (!preview_.Finish(picture, preview)) {
            preview.SetWidth(200);
            preview.SetHeight(200);
            PreviewBitmap200(picture, preview);
        }
        preview.SaveFile(previewName);
    } catch (...) {
        if (!saveFailure) throw;
    }
    if (saveFailure) std::rethrow_exception(saveFailure);
    return labels;
}

TCaptureLabels SavePage(TBitmap& picture, const std::string& fileName) { return TPageFiles(fileName).Save(picture); }

std::int64_t CaptureHeight(std::int32_t bodyScrollHeight, std::int32_t documentScrollHeight, std::int32_t windowHeight) {
    const std::int64_t usual = static_cast<std::int64_t>(bodyScrollHeight) + 45;
    // A document that does not scroll reports the window's height, which
    // says nothing of its content.
    if (documentScrollHeight > windowHeight && documentScrollHeight > usual) return documentScrollHeight;
    return usual;
}

std::optional<TBitmap> DrawPage(THtmlView& view, std::int32_t pictureWidth, const TRowsReadyHandler& onRowsReady,
                                std::uint64_t fileThreshold) {
    const std::int32_t body = view.BodyScrollHeight();
    const std::int64_t height = CaptureHeight(body, view.DocumentScrollHeight(), view.WindowHeight());
    if (height > INT32_MAX) throw EConvertError(std::string("the page is too tall: ") + std::to_string(height) + " pixels");
    view.SetHeight(static_cast<std::int32_t>(height));
    try {
        view.WriteBodyStyle("borderStyle", "none");
    } catch (const Exception&) {
        // A page that keeps its border is still worth capturing.
    }
    view.WriteBodyStyle("overflowX", "hidden");
    view.WriteBodyStyle("overflowY", "hidden");

    if (!view.DocumentPresent()) return std::nullopt;
    return DrawPicture(view, pictureWidth, onRowsReady, fileThreshold);
}

std::optional<TBitmap> DrawArea(THtmlView& view, const TPageArea& area, const TRowsReadyHandler& onRowsReady,
                                std::uint64_t fileThreshold) {
    if (!view.DocumentPresent()) return std::nullopt;
    view.SetOrigin(area.X, area.Y);
    view.SetHeight(area.Height);
    try {
        TBitmap picture = DrawPicture(view, area.Width, onRowsReady, fileThreshold);
        view.SetOrigin(0, 0);
        return picture;
    } catch (...) {
        view.SetOrigin(0, 0);
        throw;
    }
}

std::optional<TCaptureLabels> CapturePage(THtmlView& view, const std::string& fileName, std::int32_t pictureWidth,
                                          const TRowsReadyHandler& onRowsReady) {
    TPageFiles files(fileName);
    std::optional<TBitmap> picture = DrawPage(view, pictureWidth, files.Feed(onRowsReady));
    if (!picture) return std::nullopt;
    return files.Save(*picture);
}

std::optional<TCaptureLabels> CaptureArea(THtmlView& view, const std::string& fileName, const TPageArea& area,
                                          const TRowsReadyHandler& onRowsReady) {
    TPageFiles files(fileName);
    std::optional<TBitmap> picture = DrawArea(view, area, files.Feed(onRowsReady));
    if (!picture) return std::nullopt;
    return files.Save(*picture);
}

} // namespace lanternix
