// lanternix-cli capture: an address to the page picture without a window.
// The page is loaded in the headless browser at the chosen width, captured
// once it is ready (capture/CaptureRequest.h), and kept as wb.bmp and
// wb2.bmp in the working folder, as the window's Start button does; the
// -o files are then written from the same picture, without reading wb.bmp
// back, by the writers the export command uses (encoders/PictureFiles.h).
// PNG files are deflated for speed (TPngCompression::Fast, the same pixels
// in a file about as small, several times sooner), and the first of them
// while the page is still being drawn.
#include "cli/CaptureOptions.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Signals.h"

#include "capture/CaptureRequest.h"
#include "l10n/Language.h"
#include "raster/Bitmap.h"
#include "raster/WorkFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

namespace lanternix::cli {
namespace {

const char* const kHead =
    "usage: lanternix-cli capture URL [-w WIDTH] [--scale F] [-o FILE]... [-q N]\n"
    "                            [--view-height N] [--timeout SEC] [--wait MS]\n"
    "                            [--wait-for SELECTOR] [--no-settle] [--no-freeze]\n"
    "                            [--selector CSS [--padding N] | --clip X,Y,W,H]\n"
    "                            [--hide CSS]... [--remove CSS]... [--css TEXT|@FILE]\n"
    "                            [--js TEXT|@FILE] [--cookie NAME=VALUE]...\n"
    "                            [--header \"Name: value\"]... [--user-agent TEXT]\n"
    "                            [--auth USER:PASSWORD] [--dark] [--reduced-motion]\n"
    "                            [--print] [--reject-consent] [--block-ads]\n"
    "                            [--browser-url URL] [--workdir DIR]\n"
    "\n"
    "Loads URL in a headless Chromium laid out like a browser window, waits\n"
    "until the page has settled, captures the whole page and keeps it as\n"
    "wb.bmp (with the 200 x 200 preview wb2.bmp) in the working folder.\n"
    "Settled means: loaded, the network quiet, every image and font in, the\n"
    "page scrolled through once so that lazy content shows, and running\n"
    "animations at their end; what moves for ever is stopped at its start.\n"
    "Prints the picture's size and the size of wb.bmp on two lines, then\n"
    "writes each -o FILE in the format its extension names: .bmp, .jpg or\n"
    ".jpeg, .png, .gif. An address without a scheme gets http://; the path of\n"
    "a local file becomes a file:// address.\n";
const char* const kTail =
    "\n"
    "The browser started is $LANTERNIX_BROWSER, else the first of chromium,\n"
    "chromium-browser and google-chrome on PATH.\n";

const std::vector<TOptionDef>& CaptureCommandOptionDefs() {
    static const std::vector<TOptionDef> defs = [] {
        const char* const files = "Files:";
        std::vector<TOptionDef> all = CaptureOptionDefs();
        all.insert(all.end(), {{"--output", "-o", true, "FILE", "also write the picture to FILE (may be repeated)", files},
                               InGroup(kQualityOption, files),
                               InGroup(kWorkdirOption, files),
                               {"--browser-url", nullptr, true, "URL",
                                "use a browser that runs already instead of starting\n"
                                "one: ws:// or wss:// its DevTools address, or\n"
                                "http(s)://host:port; the page gets a browser context\n"
                                "of its own, and the browser is left running",
                                "Browser:"}});
        return all;
    }();
    return defs;
}

// The failures after the first, on standard error; the first is raised.
void TellAllButFirst(const std::vector<std::exception_ptr>& failures) {
    bool first = true;
    for (const std::exception_ptr& failure : failures) {
        if (!failure) continue;
        if (std::exchange(first, false)) continue;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "lanternix-cli: %s\n", error.what());
        }
    }
}

// The page's address: the command's one argument, checked.
TPageAddress AddressOf(const TParsedArgs& args) {
    if (args.Files.empty()) throw TUsageError("no URL given");
    if (args.Files.size() > 1) throw TUsageError("one URL only, not also '" + args.Files[1] + "'");
    try {
        return TPageAddress::Checked(args.Files[0]);
    } catch (const std::invalid_argument& error) {
        throw TUsageError(error.what());
    }
}

// The capture's notes and warnings go to standard error; a signal ends the
// browser's whole group and stops the capture.
TCaptureHooks CommandLineHooks() {
    TCaptureHooks hooks;
    hooks.BrowserStarted = TSignalGuard::SetBrowserGroup;
    hooks.CheckStop = TSignalGuard::StopIfSignalled;
    hooks.Warning = [](const std::string& message) {
        std::fprintf(stderr, "lanternix-cli: warning: %s\n", message.c_str());
    };
    hooks.Note = [](const std::string& note) {
        std::fprintf(stderr, "lanternix-cli: %s\n", TranslateMessage(note).c_str());
    };
    return hooks;
}

// Prints the picture's size and its file's, and finishes the -o files
// while the browser closes. Every file is tried whatever became of the
// others; the first that could not be written is the command's error, the
// rest are told.
void FinishCapture(TCaptured& captured, std::unique_ptr<TPictureFiles>& files, TSignalGuard& guard) {
    std::thread closer([view = std::move(captured.View)]() mutable { view.reset(); });
    struct TJoin {
        std::thread& Thread;
        ~TJoin() {
            if (Thread.joinable()) Thread.join();
        }
    } join{closer};

    std::printf("%s\n%s\n", captured.Labels.PicSize.c_str(), captured.Labels.KBSize.c_str());
    std::fflush(stdout);

    const std::vector<std::exception_ptr> failures = files->Finish(captured.Picture);
    files.reset();
    captured.Picture = TBitmap();
    TellAllButFirst(failures);
    closer.join();
    closer = std::thread();
    guard.RaiseIfCaught();
    RaiseFirstFailure(failures);
}

int RunCapture(const std::vector<std::string>& Args) {
    const TParsedArgs args = ParseArgs(Args, CaptureCommandOptionDefs());
    TCaptureTarget target;
    target.Address = AddressOf(args);
    TCaptureOptions options = CaptureOptionsOf(args);
    // The last --browser-url is the one: a single page goes to one browser.
    const std::vector<std::string> browserUrls = args.ValuesOf("--browser-url");
    target.Browser = BrowserSourceOf(browserUrls.empty() ? browserUrls : std::vector{browserUrls.back()},
                                     [] { return TBrowserSource::Launch(); });
    const std::vector<std::string> outputNames = args.ValuesOf("--output");
    const std::vector<TOutput> outputs = outputNames.empty() ? std::vector<TOutput>{} : OutputsOf(outputNames);
    const int quality = QualityOf(args, 1);
    const std::string folder = ResolveWorkFolder(WorkdirOf(args));
    target.PageFile = WorkFilePath(folder, PagePictureName);

    // The deflate work of the first PNG file overlaps the browser's
    // painting of the next band; the other files wait for the picture.
    auto files =
        std::make_unique<TPictureFiles>(outputs, TFileSettings{quality, TPngCompression::Fast, target.PageFile});
    if (!outputs.empty())
        target.OnRowsReady = [&files](const TBitmap& picture, std::int32_t firstRow, std::int32_t rowCount) {
            files->RowsReady(picture, firstRow, rowCount);
        };

    TSignalGuard guard;
    TCaptured captured;
    try {
        captured = CaptureOnce(options, target, CommandLineHooks());
    } catch (const std::exception&) {
        files.reset(); // a failed capture leaves no file, not even a part
        guard.RaiseIfCaught(); // the failure was our own doing: ending the browser
        throw;
    }
    FinishCapture(captured, files, guard);
    return 0;
}

std::string CaptureUsage() { return Usage(kHead, CaptureCommandOptionDefs(), kTail); }

} // namespace

const TCommand CaptureCommand{"capture", "load a page in the headless browser and capture all of it", CaptureUsage,
                              RunCapture, CaptureCommandOptionDefs};

} // namespace lanternix::cli
