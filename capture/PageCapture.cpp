#include "capture/PageCapture.h"

#include "raster/Shrink.h"
#include "raster/Stream.h"
#include "raster/WorkFiles.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>

namespace lanternix {

namespace fs = std::filesystem;

namespace {

// Letters and digits of ASCII, whatever the locale says of other bytes.
bool IsAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(unsigned char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":". Text after the
// colon that is only digits up to the end or a "/", "?" or "#" is a port,
// as in "localhost:8080/page", and then there is no scheme.
bool HasScheme(const std::string& text) {
    if (text.empty() || !IsAsciiAlpha(static_cast<unsigned char>(text[0]))) return false;
    std::size_t i = 1;
    while (i < text.size() &&
           (IsAsciiAlnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    if (i >= text.size() || text[i] != ':') return false;
    std::size_t j = i + 1;
    while (j < text.size() && IsAsciiDigit(static_cast<unsigned char>(text[j]))) ++j;
    const bool port = j > i + 1 && (j == text.size() || text[j] == '/' || text[j] == '?' || text[j] == '#');
    return !port;
}

std::string FileAddress(const fs::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string address = "file://";
    for (unsigned char c : fs::absolute(path).lexically_normal().string()) {
        if (IsAsciiAlnum(c) || std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos) {
            address.push_back(static_cast<char>(c));
        } else {
            address.push_back('%');
            address.push_back(hex[c >> 4]);
            address.push_back(hex[c & 15]);
        }
    }
    return address;
}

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

std::string NormalizeAddress(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    const std::string address = text.substr(first, last - first + 1);
    if (HasScheme(address)) return address;
    std::error_code error;
    if (address[0] == '/' || fs::exists(address, error)) return FileAddress(address);
    return "http://" + address;
}

std::int32_t DefaultWindowHeight(TPageWidth choice) {
    switch (choice) {
    case TPageWidth::Radio1280: return 800;
    case TPageWidth::Radio1024: return 768;
    case TPageWidth::Radio800: return 600;
    }
    return 768;
}

void StartLoad(THtmlView& view, const std::string& address, TPageWidth choice, std::int32_t windowHeight) {
    StartLoad(view, address, ViewWidth(choice), windowHeight > 0 ? windowHeight : DefaultWindowHeight(choice));
}

void StartLoad(THtmlView& view, const std::string& address, std::int32_t viewWidth, std::int32_t windowHeight) {
    view.SetWidth(viewWidth);
    view.SetWindowHeight(windowHeight);
    view.Navigate(NormalizeAddress(address));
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
    picture.SetHeight(DevicePixels(view.Height(), view.Scale()));
    picture.SetWidth(DevicePixels(pictureWidth, view.Scale()));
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

TCaptureLabels SavePage(TBitmap& picture, const std::string& fileName) {
    TCaptureLabels labels;
    labels.PicSize = PicSizeLabel(picture);
    std::exception_ptr saveFailure;
    try {
        picture.SaveFile(fileName);
        TFileStream written(fileName, TFileStream::fmOpenRead);
        labels.KBSize = KBSizeLabel(written.Size());
    } catch (...) {
        saveFailure = std::current_exception();
    }

    const fs::path page(fileName);
    const std::string previewName =
        (page.has_parent_path() ? page.parent_path() / PreviewPictureName : fs::path(PreviewPictureName)).string();
    try {
        TBitmap preview;
        preview.SetWidth(200);
        preview.SetHeight(200);
        PreviewBitmap200(picture, preview);
        preview.SaveFile(previewName);
    } catch (...) {
        if (!saveFailure) throw;
    }
    if (saveFailure) std::rethrow_exception(saveFailure);
    return labels;
}

std::optional<TBitmap> DrawPage(THtmlView& view, std::int32_t pictureWidth, const TRowsReadyHandler& onRowsReady,
                                std::uint64_t fileThreshold) {
    const std::int64_t height = static_cast<std::int64_t>(view.BodyScrollHeight()) + 45;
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
    std::optional<TBitmap> picture = DrawPage(view, pictureWidth, onRowsReady);
    if (!picture) return std::nullopt;
    return SavePage(*picture, fileName);
}

std::optional<TCaptureLabels> CaptureArea(THtmlView& view, const std::string& fileName, const TPageArea& area,
                                          const TRowsReadyHandler& onRowsReady) {
    std::optional<TBitmap> picture = DrawArea(view, area, onRowsReady);
    if (!picture) return std::nullopt;
    return SavePage(*picture, fileName);
}

} // namespace lanternix
