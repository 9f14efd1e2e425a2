// lanternix-cli thumb: the thumbnail of the page picture written as BMP,
// JPEG, PNG or GIF, what the thumbnail panel's save buttons do, without the
// dialog.
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Writers.h"

#include "raster/Color.h"
#include "raster/Errors.h"
#include "raster/Thumbnail.h"
#include "raster/WorkFiles.h"

#include <cerrno>
#include <charconv>
#include <limits>

namespace lanternix::cli {
namespace {

const char* const kUsage =
    "usage: lanternix-cli thumb FILE... --size WxH [--lock] [--border COLOR]\n"
    "                          [-q N] [--from BMP] [--workdir DIR]\n"
    "\n"
    "Makes a thumbnail of the page picture (wb.bmp in the working folder) and\n"
    "writes it to each FILE, in the format its extension names: .bmp, .jpg or\n"
    ".jpeg, .png, .gif. A page that fits within the size is copied at its own\n"
    "size; a larger one is squeezed into exactly WxH. A BMP thumbnail is also\n"
    "kept as twb2.bmp in the working folder.\n"
    "\n"
    "  --size WxH       thumbnail width and height in pixels (with --lock the\n"
    "                   width alone will do: --size 150)\n"
    "  --lock           take the height that keeps the page's proportions\n"
    "  --border COLOR   draw a one-pixel border: a colour name such as clRed,\n"
    "                   or $ and 8 hexadecimal digits ($00FF8000)\n"
    "  -q, --quality N  JPEG quality, 0 to 100 (default 85)\n"
    "  --from BMP       read this BMP file instead of wb.bmp\n"
    "  --workdir DIR    the working folder (default: $LANTERNIX_HOME, else the\n"
    "                   program's folder when writable, else\n"
    "                   $XDG_DATA_HOME/lanternix)\n";

std::optional<std::int32_t> ParseWholeNumber(std::string_view text) {
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "WxH", or "W" alone when the height will come from the lock.
void ParseSize(const std::string& text, bool lock, TThumbSettings& settings) {
    const auto x = text.find_first_of("xX");
    const std::string width = text.substr(0, x);
    auto w = ParseWholeNumber(width);
    std::optional<std::int32_t> h;
    if (x != std::string::npos) h = ParseWholeNumber(std::string_view(text).substr(x + 1));
    if (!w || (x != std::string::npos && !h) || (x == std::string::npos && !lock))
        throw TUsageError("--size must be WIDTHxHEIGHT in whole pixels (150x150)" +
                          std::string(lock ? ", or the width alone with --lock" : "") + ", not '" + text + "'");
    settings.Width = *w;
    settings.Height = h.value_or(0);
    // With the lock the typed height is replaced, so only the width counts.
    try {
        CheckThumbSize(settings.Width, lock ? 0 : settings.Height);
    } catch (const EThumbnailSize& error) {
        throw TUsageError(std::string("--size: ") + error.what());
    }
}

TColor ParseBorderColor(const std::string& text) {
    try {
        return StringToColor(text);
    } catch (const EConvertError& error) {
        throw TUsageError(std::string("--border: ") + error.what() +
                          " (a colour name such as clRed, or $ and 8 hexadecimal digits)");
    }
}

int RunThumb(const std::vector<std::string>& Args) {
    const TParsedArgs args = ParseArgs(Args, {
        {"--size", nullptr, true},
        {"--lock", nullptr, false},
        {"--border", nullptr, true},
        {"--quality", "-q", true},
        {"--from", nullptr, true},
        {"--workdir", nullptr, true},
    });
    const std::vector<TOutput> outputs = OutputsOf(args.Files);
    const bool lock = args.Flag("--lock");
    TThumbSettings settings;
    const std::string* size = args.Value("--size");
    if (!size) throw TUsageError("--size WxH is required");
    ParseSize(*size, lock, settings);
    if (const std::string* color = args.Value("--border")) {
        settings.Border = true;
        settings.BorderColor = ParseBorderColor(*color);
    }
    int quality = defaults::JpegQuality;
    if (const std::string* text = args.Value("--quality")) quality = ParseBoundedInt("-q", *text, 0, 100);
    const std::string* from = args.Value("--from");
    const std::string* workdir = args.Value("--workdir");
    if (from && from->empty()) throw TUsageError("--from needs a file name");
    if (workdir && workdir->empty()) throw TUsageError("--workdir needs a folder");

    bool wantsBmp = false;
    for (const TOutput& output : outputs) wantsBmp |= output.Format == TPictureFormat::Bmp;
    // The folder is made only when something is to be read from or written
    // to it.
    std::string folder;
    if (!from || wantsBmp) folder = ResolveWorkFolder(workdir ? *workdir : "");
    const std::string pagePath = from ? *from : WorkFilePath(folder, PagePictureName);

    if (lock) settings.Height = ApplyProportionLock(pagePath, settings.Width);
    for (const TOutput& output : outputs) CheckThumbnailSize(output.Format, pagePath, settings);
    TBitmap thumb = BuildThumbnail(pagePath, settings);

    // BMP files are copies of twb2.bmp, as the window makes them; it is
    // written once for all of them.
    std::string workThumb;
    for (const TOutput& output : outputs) {
        if (output.Format != TPictureFormat::Bmp) {
            WritePicture(thumb, output, quality);
            continue;
        }
        if (workThumb.empty()) {
            workThumb = WorkFilePath(folder, ThumbnailPictureName);
            thumb.SaveFile(workThumb);
        }
        std::error_code error;
        if (!CopyWorkFile(workThumb, output.FileName, &error))
            throw EFCreateError(FileCreateMessage(output.FileName, error.value()));
    }
    return 0;
}

} // namespace

const TCommand ThumbCommand{"thumb", "write a thumbnail of the page picture", kUsage, RunThumb};

} // namespace lanternix::cli
