// lanternix-cli thumb: the thumbnail of the page picture written as BMP,
// JPEG, PNG or GIF, what the thumbnail panel's save buttons do, without the
// dialog.
#include "cli/Commands.h"
#include "cli/Options.h"

#include "raster/Color.h"
#include "raster/Errors.h"
#include "raster/Thumbnail.h"
#include "raster/WorkFiles.h"

#include <cerrno>

namespace lanternix::cli {
namespace {

const char* const kHead =
    "usage: lanternix-cli thumb FILE... --size WxH [--lock] [--border COLOR]\n"
    "                          [-q N] [--from BMP] [--workdir DIR]\n"
    "\n"
    "Makes a thumbnail of the page picture (wb.bmp in the working folder) and\n"
    "writes it to each FILE, in the format its extension names: .bmp, .jpg or\n"
    ".jpeg, .png, .gif. A page that fits within the size is copied at its own\n"
    "size; a larger one is squeezed into exactly WxH. A BMP thumbnail is also\n"
    "kept as twb2.bmp in the working folder.\n";

const std::vector<TOptionDef>& ThumbOptionDefs() {
    static const std::vector<TOptionDef> defs = {
        {"--size", nullptr, true, "WxH",
         "thumbnail width and height in pixels (with --lock the\n"
         "width alone will do: --size 150)"},
        {"--lock", nullptr, false, nullptr,
         "take the height that keeps the page's proportions"},
        {"--border", nullptr, true, "COLOR",
         "draw a one-pixel border: a colour name such as clRed,\n"
         "or $ and 8 hexadecimal digits ($00FF8000)"},
        WithHelp(kQualityOption, "JPEG quality, 0 to 100 (default 85)"),
        kFromOption,
        kWorkdirOption,
    };
    return defs;
}

int RunThumb(const std::vector<std::string>& Args) {
    const TParsedArgs args = ParseArgs(Args, ThumbOptionDefs());
    const std::vector<TOutput> outputs = OutputsOf(args.Files);
    const bool lock = args.Flag("--lock");
    TThumbSettings settings;
    const std::string* size = args.Value("--size");
    if (!size) throw TUsageError("--size WxH is required");
    ParseThumbSize(*size, lock, settings);
    if (const std::string* color = args.Value("--border")) {
        settings.Border = true;
        settings.BorderColor = ParseBorderColor(*color);
    }
    const int quality = QualityOf(args, 0);
    const std::string* from = FromOf(args);
    const std::string workdir = WorkdirOf(args);

    bool wantsBmp = false;
    for (const TOutput& output : outputs) wantsBmp |= output.Format == TPictureFormat::Bmp;
    // The folder is made only when something is to be read from or written
    // to it.
    std::string folder;
    if (!from || wantsBmp) folder = ResolveWorkFolder(workdir);
    const std::string pagePath = from ? *from : WorkFilePath(folder, PagePictureName);

    if (lock) settings.Height = ApplyProportionLock(pagePath, settings.Width);
    for (const TOutput& output : outputs) CheckThumbnailSize(output.Format, pagePath, settings);
    TBitmap thumb = BuildThumbnail(pagePath, settings);

    // As the window does, a BMP output comes with twb2.bmp, the same bytes
    // under the working name; it goes first.
    std::vector<TOutput> files;
    if (wantsBmp) files.push_back({WorkFilePath(folder, ThumbnailPictureName), TPictureFormat::Bmp});
    files.insert(files.end(), outputs.begin(), outputs.end());
    RaiseFirstFailure(WritePictureFiles(thumb, files, {quality, TPngCompression::Standard}));
    return 0;
}

std::string ThumbUsage() { return Usage(kHead, ThumbOptionDefs()); }

} // namespace

const TCommand ThumbCommand{"thumb", "write a thumbnail of the page picture", ThumbUsage, RunThumb, ThumbOptionDefs};

} // namespace lanternix::cli
