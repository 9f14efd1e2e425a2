// lanternix-cli export: the page picture written as BMP, JPEG, PNG or GIF,
// what the four save buttons of the results panel do, without the dialog.
#include "cli/Commands.h"
#include "cli/Options.h"

#include "raster/Bitmap.h"
#include "raster/WorkFiles.h"

namespace lanternix::cli {
namespace {

const char* const kHead =
    "usage: lanternix-cli export FILE... [-q N] [--from BMP] [--workdir DIR]\n"
    "\n"
    "Writes the page picture (wb.bmp in the working folder) to each FILE, in\n"
    "the format its extension names: .bmp, .jpg or .jpeg, .png, .gif. The BMP\n"
    "file keeps the pixel depth of the page picture.\n";

const std::vector<TOptionDef>& ExportOptionDefs() {
    static const std::vector<TOptionDef> defs = {kQualityOption, kFromOption, kWorkdirOption};
    return defs;
}

int RunExport(const std::vector<std::string>& Args) {
    const TParsedArgs args = ParseArgs(Args, ExportOptionDefs());
    const std::vector<TOutput> outputs = OutputsOf(args.Files);
    const int quality = QualityOf(args, 1);
    const std::string* from = FromOf(args);
    const std::string workdir = WorkdirOf(args);

    // Export only reads the working folder, so a missing one is not made.
    const std::string pagePath =
        from ? *from : WorkFilePath(ChooseWorkFolder(CurrentWorkFolderInputs(workdir)), PagePictureName);

    // A format that cannot hold the page is refused from the file's header,
    // before anything is read in full or written.
    for (const TOutput& output : outputs) CheckPictureFileSize(output.Format, pagePath);

    // Loaded once; every writer gets a shared copy, so none of them can
    // change the depth that a later BMP export writes.
    TBitmap page;
    page.LoadFile(pagePath);

    RaiseFirstFailure(WritePictureFiles(page, outputs, {quality, TPngCompression::Standard}));
    return 0;
}

std::string ExportUsage() { return Usage(kHead, ExportOptionDefs()); }

} // namespace

const TCommand ExportCommand{"export", "write the page picture as BMP, JPEG, PNG or GIF", ExportUsage, RunExport,
                             ExportOptionDefs};

} // namespace lanternix::cli
