// lanternix-cli capture: an address to the page picture without a window.
// The page is loaded in the headless browser at the chosen width, captured
// once when its top-level document is complete, and kept as wb.bmp and
// wb2.bmp in the working folder, as the window's Start button does; the
// -o files are then written from wb.bmp as the export command writes them,
// except the first PNG file, which is compressed while the page is still
// being drawn (the same bytes, sooner).
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Writers.h"

#include "capture/ChromiumView.h"
#include "capture/PageCapture.h"
#include "raster/Bitmap.h"
#include "raster/WorkFiles.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

namespace lanternix::cli {
namespace {

const char* const kUsage =
    "usage: lanternix-cli capture URL [-w 1280|1024|800] [-o FILE]... [-q N]\n"
    "                            [--timeout SEC] [--wait MS] [--workdir DIR]\n"
    "\n"
    "Loads URL in a headless Chromium, captures the whole page once its\n"
    "document is complete and keeps it as wb.bmp (with the 200 x 200 preview\n"
    "wb2.bmp) in the working folder. Prints the picture's size and the size of\n"
    "wb.bmp on two lines, then writes each -o FILE in the format its extension\n"
    "names: .bmp, .jpg or .jpeg, .png, .gif. An address without a scheme gets\n"
    "http://; the path of a local file becomes a file:// address.\n"
    "\n"
    "  -w, --width W     page width: 1280, 1024 or 800 (default 1024); the\n"
    "                    picture is 1259, 1007 or 780 pixels wide\n"
    "  -o, --output FILE also write the picture to FILE (may be repeated)\n"
    "  -q, --quality N   JPEG quality, 1 to 100 (default 85)\n"
    "  --timeout SEC     the time the whole capture may take, the browser's\n"
    "                    start, the load and the drawing included (default 60).\n"
    "                    A page that has not loaded by then fails, writing\n"
    "                    nothing; scripts still running then are stopped and\n"
    "                    the page is drawn as it is\n"
    "  --wait MS         wait MS milliseconds after the page has loaded before\n"
    "                    capturing it (default 0)\n"
    "  --workdir DIR     the working folder (default: $LANTERNIX_HOME, else the\n"
    "                    program's folder when writable, else\n"
    "                    $XDG_DATA_HOME/lanternix)\n"
    "\n"
    "The browser is $LANTERNIX_BROWSER, else the first of chromium,\n"
    "chromium-browser and google-chrome on PATH.\n";

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kStreamedBandHeight = 2048;

TPageWidth ParseWidth(const std::string& text) {
    if (text == "1280") return TPageWidth::Radio1280;
    if (text == "1024") return TPageWidth::Radio1024;
    if (text == "800") return TPageWidth::Radio800;
    throw TUsageError("-w must be 1280, 1024 or 800, not '" + text + "'");
}

// Ctrl-C, a hang-up or a kill request ends the browser at once, so that the
// capture in progress fails quickly and everything is cleaned up; the
// signal is then raised again for whoever started us.
volatile std::sig_atomic_t gSignal = 0;
volatile std::sig_atomic_t gBrowserGroup = 0;

void OnSignal(int sig) {
    gSignal = sig;
    if (gBrowserGroup > 0) ::kill(-static_cast<pid_t>(gBrowserGroup), SIGKILL);
}

class TSignalGuard {
public:
    TSignalGuard() {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &old_[i]);
    }
    ~TSignalGuard() {
        gBrowserGroup = 0;
        for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
    }
    void RaiseIfCaught() {
        if (!gSignal) return;
        const int sig = gSignal;
        gBrowserGroup = 0;
        for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
        std::fflush(nullptr);
        ::raise(sig);
        throw std::runtime_error(std::string("stopped by ") + strsignal(sig));
    }

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_[3];
};

struct TCaptureRequest {
    std::string Address;
    TPageWidth Width = TPageWidth::Radio1024;
    std::chrono::seconds Timeout{60};
    std::chrono::milliseconds Wait{0};
    std::string PageFile;
    TRowsReadyHandler OnRowsReady;
    std::int32_t BandHeight = 0; // rows the browser paints at once; 0: the view's own choice
};

// Leaves the capture, so that the browser and its folder are cleaned up
// before the signal is raised again.
void StopIfSignalled() {
    if (gSignal) throw std::runtime_error(std::string("stopped by ") + strsignal(gSignal));
}

struct TCaptured {
    TCaptureLabels Labels;
    std::unique_ptr<TChromiumView> View; // still open: closing takes a while
};

TCaptured CaptureOnce(const TCaptureRequest& request) {
    // The time-out counts from here: a browser that is slow to start
    // leaves the page that much less time to load.
    const auto deadline = Clock::now() + request.Timeout;
    TBrowserOptions options;
    options.StartTimeout = request.Timeout;
    if (request.BandHeight > 0) options.BandHeight = request.BandHeight;
    auto view = std::make_unique<TChromiumView>(options);
    gBrowserGroup = view->BrowserPid();
    StopIfSignalled();
    view->SetDeadline(deadline);
    view->SetOnNote([](const std::string& note) { std::fprintf(stderr, "lanternix-cli: %s\n", note.c_str()); });

    bool complete = false;
    std::string failure;
    view->SetOnDocumentComplete([&](const TDocumentComplete& notice) { complete = complete || notice.TopLevel; });
    view->SetOnNavigateFailed([&](const std::string& message) {
        if (failure.empty()) failure = message;
    });
    StartLoad(*view, request.Address, request.Width);
    const std::string address = NormalizeAddress(request.Address);

    while (!complete && failure.empty() && view->Alive() && Clock::now() < deadline) {
        view->PumpUntil(deadline);
        StopIfSignalled();
    }
    if (!failure.empty()) throw EBrowserError("cannot load " + address + ": " + failure);
    if (!view->Alive()) throw EBrowserError("the browser " + view->ExitReason() + " while loading " + address);
    if (!complete)
        throw EBrowserError("the page did not finish loading within " + std::to_string(request.Timeout.count()) +
                            " s: " + address);

    const auto settled = std::min(Clock::now() + request.Wait, deadline);
    while (view->Alive() && Clock::now() < settled) {
        view->PumpUntil(settled);
        StopIfSignalled();
    }
    if (!failure.empty()) throw EBrowserError("cannot load " + address + ": " + failure);

    auto labels = CapturePage(*view, request.PageFile, request.Width, request.OnRowsReady);
    if (!labels) throw EBrowserError("the page has no document to capture: " + address);
    return {*labels, std::move(view)};
}

int RunCapture(const std::vector<std::string>& Args) {
    const TParsedArgs args = ParseArgs(Args, {
        {"--width", "-w", true},
        {"--output", "-o", true},
        {"--quality", "-q", true},
        {"--timeout", nullptr, true},
        {"--wait", nullptr, true},
        {"--workdir", nullptr, true},
    });
    if (args.Files.empty()) throw TUsageError("no URL given");
    if (args.Files.size() > 1) throw TUsageError("one URL only, not also '" + args.Files[1] + "'");
    TCaptureRequest request;
    request.Address = args.Files[0];
    if (NormalizeAddress(request.Address).empty()) throw TUsageError("the URL is empty");
    if (const std::string* text = args.Value("--width")) request.Width = ParseWidth(*text);
    const std::vector<std::string> files = args.ValuesOf("--output");
    const std::vector<TOutput> outputs = files.empty() ? std::vector<TOutput>{} : OutputsOf(files);
    int quality = 85;
    if (const std::string* text = args.Value("--quality")) quality = ParseBoundedInt("-q", *text, 1, 100);
    if (const std::string* text = args.Value("--timeout"))
        request.Timeout = std::chrono::seconds(ParseBoundedInt("--timeout", *text, 1, 86400));
    if (const std::string* text = args.Value("--wait"))
        request.Wait = std::chrono::milliseconds(ParseBoundedInt("--wait", *text, 0, 3'600'000));
    const std::string* workdir = args.Value("--workdir");
    if (workdir && workdir->empty()) throw TUsageError("--workdir needs a folder");

    const std::string folder = ResolveWorkFolder(workdir ? *workdir : "");
    request.PageFile = WorkFilePath(folder, PagePictureName);

    // The deflate work of the first PNG file overlaps the browser's
    // painting of the next band; the other files wait for wb.bmp.
    std::unique_ptr<TStreamedPng> streamed;
    for (const TOutput& output : outputs) {
        if (output.Format != TPictureFormat::Png) continue;
        streamed = std::make_unique<TStreamedPng>(output.FileName);
        request.OnRowsReady = [&streamed](const TBitmap& picture, std::int32_t firstRow, std::int32_t rowCount) {
            streamed->RowsReady(picture, firstRow, rowCount);
        };
        // Compression can only start once the first band is in; with short
        // bands it starts early and keeps pace with the painting (the browser
        // also paints short bands no slower than tall ones).
        request.BandHeight = kStreamedBandHeight;
        break;
    }

    TSignalGuard guard;
    TCaptured captured;
    try {
        captured = CaptureOnce(request);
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
            WritePicture(page(), output, quality);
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
