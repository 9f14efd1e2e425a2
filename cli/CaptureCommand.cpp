// lanternix-cli capture: an address to the page picture without a window.
// The page is loaded in the headless browser at the chosen width, captured
// once it is ready (capture/CaptureRequest.h), and kept as wb.bmp and
// wb2.bmp in the working folder, as the window's Start button does; the
// -o files are then written from wb.bmp as the export command writes them,
// except PNG files: those are deflated for speed (TPngCompression::Fast,
// the same pixels in a file about as small, several times sooner), and the
// first of them while the page is still being drawn.
#include "cli/CaptureOptions.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Signals.h"
#include "cli/Writers.h"

#include "capture/CaptureRequest.h"
#include "raster/Bitmap.h"
#include "raster/Defaults.h"
#include "raster/WorkFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace lanternix::cli {
namespace {

const char* const kUsage =
    "usage: lanternix-cli capture URL [-w WIDTH] [--scale F] [-o FILE]... [-q N]\n"
    "                            [--view-height N] [--timeout SEC] [--wait MS]\n"
    "                            [--wait-for SELECTOR] [--no-settle] [--workdir DIR]\n"
    "                            [--selector CSS [--padding N] | --clip X,Y,W,H]\n"
    "                            [--hide CSS]... [--remove CSS]... [--css TEXT|@FILE]\n"
    "                            [--js TEXT|@FILE] [--cookie NAME=VALUE]...\n"
    "                            [--header \"Name: value\"]... [--user-agent TEXT]\n"
    "                            [--auth USER:PASSWORD] [--dark] [--reduced-motion]\n"
    "                            [--print] [--browser-url URL]\n"
    "\n"
    "Loads URL in a headless Chromium laid out like a browser window, waits\n"
    "until the page has settled, captures the whole page and keeps it as\n"
    "wb.bmp (with the 200 x 200 preview wb2.bmp) in the working folder.\n"
    "Settled means: loaded, the network quiet, every image and font in, the\n"
    "page scrolled through once so that lazy content shows, and running\n"
    "animations at their end. Prints the picture's size and the size of\n"
    "wb.bmp on two lines, then writes each -o FILE in the format its extension\n"
    "names: .bmp, .jpg or .jpeg, .png, .gif. An address without a scheme gets\n"
    "http://; the path of a local file becomes a file:// address.\n"
    "\n"
    "Page and picture:\n"
    "  -w, --width W     page width: 1280, 1024 or 800 (default 1024), the\n"
    "                    picture then being 1259, 1007 or 780 pixels wide; or\n"
    "                    any other width from 320 to 7680, the picture then\n"
    "                    being exactly that wide\n"
    "  --scale F         device scale factor, 1 to 4 with two decimals at most\n"
    "                    (default 1): the same layout drawn F times denser,\n"
    "                    the picture F times as wide and as high\n"
    "  --view-height N   the height of the window the page is laid out in\n"
    "                    (default 800, 768 or 600 for the three widths, 768\n"
    "                    for any other); the picture covers the whole page\n"
    "                    whatever it is\n"
    "\n"
    "Part of the page:\n"
    "  --selector CSS    capture only the first element that matches the CSS\n"
    "                    selector, scrolled into view and whole however tall;\n"
    "                    no match is an error\n"
    "  --padding N       N pixels of the page around the element (default 0)\n"
    "  --clip X,Y,W,H    capture only this rectangle of the page, in pixels\n"
    "                    from its top-left corner\n"
    "\n"
    "Shaping the page (after the load, before it settles):\n"
    "  --hide CSS        make the elements that match invisible, keeping their\n"
    "                    room (may be repeated)\n"
    "  --remove CSS      take the elements that match out of the layout (may\n"
    "                    be repeated); both are applied again before drawing\n"
    "  --css TEXT|@FILE  add a style sheet to the page\n"
    "  --js TEXT|@FILE   run a script in the page (a promise it returns is\n"
    "                    waited for); if it throws, nothing is written\n"
    "\n"
    "Getting in (set before the load):\n"
    "  --cookie NAME=VALUE\n"
    "                    a cookie for the page's own site (may be repeated)\n"
    "  --header \"Name: value\"\n"
    "                    a header sent with every request of the page, to\n"
    "                    every site it loads from (may be repeated)\n"
    "  --user-agent TEXT the browser's user agent\n"
    "  --auth USER:PASSWORD\n"
    "                    HTTP basic or digest authentication, answered only\n"
    "                    for the page's own site; $LANTERNIX_AUTH holds the\n"
    "                    same and keeps the password off the command line\n"
    "\n"
    "Media:\n"
    "  --dark            prefers-color-scheme: dark\n"
    "  --reduced-motion  prefers-reduced-motion: reduce\n"
    "  --print           lay the page out for print media\n"
    "\n"
    "Waiting:\n"
    "  --timeout SEC     the time the whole capture may take, the browser's\n"
    "                    start included (default 60). A page that has not\n"
    "                    loaded by then fails, writing nothing; one that has\n"
    "                    loaded but not settled is captured as it is, with a\n"
    "                    warning, its scripts stopped if they hold it up\n"
    "  --wait MS         wait MS milliseconds more once the page has settled\n"
    "                    (default 0)\n"
    "  --wait-for SELECTOR\n"
    "                    also wait until an element matches the CSS selector\n"
    "  --no-settle       capture as soon as the page has loaded\n"
    "\n"
    "Files:\n"
    "  -o, --output FILE also write the picture to FILE (may be repeated)\n"
    "  -q, --quality N   JPEG quality, 1 to 100 (default 85)\n"
    "  --workdir DIR     the working folder (default: $LANTERNIX_HOME, else the\n"
    "                    program's folder when writable, else\n"
    "                    $XDG_DATA_HOME/lanternix)\n"
    "\n"
    "Browser:\n"
    "  --browser-url URL use a browser that runs already instead of starting\n"
    "                    one: ws:// or wss:// its DevTools address, or\n"
    "                    http(s)://host:port; the page gets a browser context\n"
    "                    of its own, and the browser is left running\n"
    "\n"
    "The browser started is $LANTERNIX_BROWSER, else the first of chromium,\n"
    "chromium-browser and google-chrome on PATH.\n";


int RunCapture(const std::vector<std::string>& Args) {
    std::vector<TOptionDef> defs = CaptureOptionDefs();
    defs.insert(defs.end(), {{"--output", "-o", true}, {"--quality", "-q", true}, {"--workdir", nullptr, true}});
    const TParsedArgs args = ParseArgs(Args, defs);
    if (args.Files.empty()) throw TUsageError("no URL given");
    if (args.Files.size() > 1) throw TUsageError("one URL only, not also '" + args.Files[1] + "'");
    TCaptureRequest request = CaptureRequestOf(args);
    request.Address = args.Files[0];
    const std::vector<std::string> files = args.ValuesOf("--output");
    const std::vector<TOutput> outputs = files.empty() ? std::vector<TOutput>{} : OutputsOf(files);
    int quality = defaults::JpegQuality;
    if (const std::string* text = args.Value("--quality")) quality = ParseBoundedInt("-q", *text, 1, 100);
    try {
        request.Validate();
    } catch (const std::invalid_argument& error) {
        throw TUsageError(error.what());
    }
    const std::string* workdir = args.Value("--workdir");
    if (workdir && workdir->empty()) throw TUsageError("--workdir needs a folder");

    const std::string folder = ResolveWorkFolder(workdir ? *workdir : "");
    request.PageFile = WorkFilePath(folder, PagePictureName);

    // The deflate work of the first PNG file overlaps the browser's
    // painting of the next band; the other files wait for wb.bmp.
    std::unique_ptr<TStreamedPng> streamed;
    for (const TOutput& output : outputs) {
        if (output.Format != TPictureFormat::Png) continue;
        streamed = std::make_unique<TStreamedPng>(output.FileName, TPngCompression::Fast);
        request.OnRowsReady = [&streamed](const TBitmap& picture, std::int32_t firstRow, std::int32_t rowCount) {
            streamed->RowsReady(picture, firstRow, rowCount);
        };
        break;
    }

    TSignalGuard guard;
    TCaptured captured;
    try {
        TCaptureHooks hooks;
        hooks.BrowserStarted = TSignalGuard::SetBrowserGroup;
        hooks.CheckStop = TSignalGuard::StopIfSignalled;
        hooks.Warning = [](const std::string& message) {
            std::fprintf(stderr, "lanternix-cli: warning: %s\n", message.c_str());
        };
        hooks.Note = [](const std::string& note) { std::fprintf(stderr, "lanternix-cli: %s\n", note.c_str()); };
        captured = CaptureOnce(request, hooks);
    } catch (const std::exception&) {
        streamed.reset(); // a failed capture leaves no PNG file, not even a part
        guard.RaiseIfCaught(); // the failure was our own doing: ending the browser
        throw;
    }
    // The browser closes while the files are written.
    std::thread closer([view = std::move(captured.View)]() mutable { view.reset(); });
    struct TJoin {
        std::thread& Thread;
        ~TJoin() {
            if (Thread.joinable()) Thread.join();
        }
    } join{closer};

    std::printf("%s\n%s\n", captured.Labels.PicSize.c_str(), captured.Labels.KBSize.c_str());
    std::fflush(stdout);

    if (!outputs.empty()) {
        // As the export command does: the page picture is read back from
        // wb.bmp, and every writer gets it; it is only read when a file
        // other than the streamed PNG needs it.
        std::optional<TBitmap> loaded;
        auto page = [&]() -> TBitmap& {
            if (!loaded) loaded.emplace().LoadFile(request.PageFile);
            return *loaded;
        };
        const TOutput* streamedOutput = nullptr;
        for (const TOutput& output : outputs)
            if (streamed && !streamedOutput && output.Format == TPictureFormat::Png) streamedOutput = &output;
        for (const TOutput& output : outputs) {
            if (&output == streamedOutput) {
                const bool written = streamed->Commit();
                streamed.reset();
                if (written) continue;
            }
            if (output.Format == TPictureFormat::Bmp) {
                // Saving wb.bmp again gives its very bytes: copy them
                // rather than read the picture back into memory.
                std::error_code error;
                if (!CopyWorkFile(request.PageFile, output.FileName, &error))
                    throw EFCreateError(FileCreateMessage(output.FileName, error.value()));
                continue;
            }
            WritePicture(page(), output, quality, TPngCompression::Fast);
        }
    }
    closer.join();
    closer = std::thread();
    guard.RaiseIfCaught();
    return 0;
}

} // namespace

const TCommand CaptureCommand{"capture", "load a page in the headless browser and capture all of it", kUsage,
                              RunCapture};

} // namespace lanternix::cli
