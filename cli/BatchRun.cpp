#include "cli/BatchRun.h"

#include "cli/Signals.h"
#include "cli/Writers.h"

#include "raster/PixelMemory.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace lanternix::cli {
namespace {

using Clock = std::chrono::steady_clock;

class TBatch {
public:
    TBatch(const std::vector<TBatchPage>& pages, const TBatchSettings& settings, TBatchObserver& observer)
        : pages_(pages), settings_(settings), observer_(observer), outcomes_(pages.size()),
          started_(pages.size(), false) {}

    std::vector<TPageOutcome> Run() {
        settings_.Browser->SetOnStarted(TSignalGuard::SetBrowserGroup);
        settings_.Browser->Start(); // a browser that cannot start fails the batch here
        const int jobs = std::max(1, std::min<int>(settings_.Jobs, static_cast<int>(pages_.size())));
        // Pictures held in memory all at once stay within what one capture
        // may hold on the heap: with many at once, each goes to a file
        // sooner (PixelMemory.h).
        fileThreshold_ = std::max<std::uint64_t>(32ull << 20, std::min<std::uint64_t>(kFileBackedBytes, (512ull << 20) / jobs));
        std::vector<std::thread> workers;
        for (int worker = 0; worker < jobs; ++worker) workers.emplace_back([this] { Work(); });
        for (std::thread& thread : workers) thread.join();
        settings_.Browser->Close();
        std::vector<TPageOutcome> done;
        for (std::size_t i = 0; i < pages_.size(); ++i)
            if (started_[i]) done.push_back(std::move(outcomes_[i]));
        return done;
    }

private:
    void Work() {
        for (;;) {
            const std::size_t index = next_++;
            if (index >= pages_.size() || TSignalGuard::Caught()) return;
            {
                std::lock_guard hold(lock_);
                started_[index] = true;
                observer_.Started(pages_[index]);
            }
            TPageOutcome outcome = Capture(pages_[index]);
            std::lock_guard hold(lock_);
            observer_.Finished(outcome);
            outcomes_[index] = std::move(outcome);
        }
    }

    TPageOutcome Capture(const TBatchPage& page) {
        TPageOutcome outcome;
        outcome.Page = page;
        const auto start = Clock::now();
        // A page whose browser died under it is tried once more in the new
        // one: the page may have had nothing to do with it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            outcome.Error.clear();
            outcome.Files.clear();
            std::uint64_t browser = 0; // the one this attempt goes to, should it die under the page
            try {
                settings_.Browser->Start();
                browser = settings_.Browser->Generation();
                TCaptureTarget target;
                target.Address = page.Address;
                target.Browser = settings_.Browser;
                target.FileThreshold = fileThreshold_;
                TCaptureHooks hooks;
                hooks.CheckStop = TSignalGuard::StopIfSignalled;
                hooks.Warning = hooks.Note = [&](const std::string& text) {
                    std::lock_guard hold(lock_);
                    observer_.Noted(page, text);
                };
                TCaptured captured = CaptureOnce(settings_.Capture, target, hooks);
                captured.View.reset(); // the tab goes before the files are written
                outcome.Width = captured.Picture.Width();
                outcome.Height = captured.Picture.Height();
                WriteFiles(page, captured.Picture, outcome);
                break;
            } catch (const std::exception& error) {
                outcome.Error = error.what();
                if (const int caught = TSignalGuard::Caught()) {
                    outcome.Error = std::string("stopped by ") + strsignal(caught);
                    break;
                }
                const std::optional<std::string> lost = settings_.Browser->Lost(browser);
                if (!lost || attempt > 0) break;
                std::lock_guard hold(lock_);
                observer_.Noted(page, "the browser " + *lost + "; it is started again");
            }
        }
        outcome.Took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        return outcome;
    }

    // Every file of the page that can be written is; the first that cannot
    // be is the page's error.
    void WriteFiles(const TBatchPage& page, TBitmap& picture, TPageOutcome& outcome) {
        std::optional<TBitmap> thumb;
        if (settings_.Thumb) {
            TThumbSettings thumbSettings = *settings_.Thumb;
            if (settings_.LockThumb)
                thumbSettings.Height = LockedThumbHeight(picture.Width(), picture.Height(), thumbSettings.Width);
            thumb = MakeThumbnail(picture, thumbSettings);
        }
        for (const TPictureFormat format : settings_.Formats) {
            for (const bool thumbnail : {false, true}) {
                if (thumbnail && !thumb) continue;
                const std::string file = PictureFileName(settings_, page, format, thumbnail);
                try {
                    // Many pages go by: deflate at libpng's defaults would
                    // take longer than the browser's drawing.
                    WritePicture(thumbnail ? *thumb : picture, {file, format}, settings_.Quality,
                                 TPngCompression::Fast);
                    outcome.Files.push_back(file);
                } catch (const std::exception& error) {
                    if (outcome.Error.empty()) outcome.Error = error.what();
                }
            }
        }
    }

    const std::vector<TBatchPage>& pages_;
    const TBatchSettings& settings_;
    TBatchObserver& observer_;
    std::atomic<std::size_t> next_{0};
    std::uint64_t fileThreshold_ = kFileBackedBytes; // set by Run for the number of workers
    std::mutex lock_; // the observer, the outcomes
    std::vector<TPageOutcome> outcomes_;
    std::vector<bool> started_;
};

} // namespace

std::string PictureFileName(const TBatchSettings& settings, const TBatchPage& page, TPictureFormat format,
                            bool thumbnail) {
    return (std::filesystem::path(settings.OutDir) / (page.Name + (thumbnail ? "-thumb" : "") + ExtensionOf(format)))
        .string();
}

std::vector<TPageOutcome> RunBatch(const std::vector<TBatchPage>& pages, const TBatchSettings& settings,
                                   TBatchObserver& observer) {
    return TBatch(pages, settings, observer).Run();
}

} // namespace lanternix::cli
