#include "cli/BatchRun.h"

#include "cli/Signals.h"

#include "capture/FailureVerdict.h"
#include "capture/PlaceHealth.h"
#include "raster/PixelMemory.h"

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace lanternix::cli {
namespace {

using Clock = std::chrono::steady_clock;

// "1 s", "2.5 s"
std::string SecondsText(std::chrono::milliseconds wait) {
    const long tenths = static_cast<long>((wait.count() + 50) / 100);
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

class TBatch {
public:
    TBatch(const std::vector<TBatchPage>& pages, const TBatchSettings& settings, TBatchObserver& observer)
        : pages_(pages), settings_(settings), observer_(observer), outcomes_(pages.size()),
          reported_(pages.size(), false), triedUntil_(pages.size()), writePending_(pages.size(), false),
          endedTries_(pages.size(), 0) {}
    ~TBatch() {
        for (auto& [id, writer] : writers_)
            if (writer.joinable()) writer.join();
    }

    std::vector<TPageOutcome> Run() {
        std::vector<std::size_t> toCapture;
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            // Comparing skipped pages takes a while: a signal ends it.
            if (settings_.Resume && !TSignalGuard::Caught() && Skip(i)) continue;
            toCapture.push_back(i);
        }
        if (!toCapture.empty() && !TSignalGuard::Caught()) Capture(toCapture);
        std::vector<TPageOutcome> done;
        for (std::size_t i = 0; i < pages_.size(); ++i)
            if (reported_[i]) done.push_back(std::move(outcomes_[i]));
        return done;
    }

private:
    // A page whose files are all there is reported as done, untouched, its
    // picture still compared, so that a resumed batch's summary and report
    // cover every page.
    bool Skip(std::size_t index) {
        const std::vector<std::string> files = PageFileNames(settings_, pages_[index]);
        for (const std::string& file : files) {
            std::error_code error;
            if (!std::filesystem::is_regular_file(file, error)) return false;
        }
        TPageOutcome& outcome = outcomes_[index];
        outcome.Page = pages_[index];
        outcome.Files = files;
        outcome.Tries = 0;
        if (!settings_.CompareTo.empty()) {
            try {
                CompareToReference(outcome);
            } catch (const std::exception& error) {
                outcome.Error = error.what();
            }
        }
        reported_[index] = true;
        observer_.Finished(outcome);
        return true;
    }

    // The page's first picture against the one of its name in the
    // reference folder; its diff picture written or removed.
    void CompareToReference(TPageOutcome& outcome) const {
        outcome.Comparison = CompareWithReference(outcome.Files.front(), settings_.CompareTo, outcome.Page.Name,
                                                  DiffFileName(settings_, outcome.Page), settings_.Compare);
    }

    void Capture(const std::vector<std::size_t>& indexes) {
        std::vector<int> slots;
        int total = 0;
        for (const TBrowserPlace& place : settings_.Browsers) {
            place.Source->SetOnStarted(TSignalGuard::SetBrowserGroup);
            place.Source->Start(); // a browser of ours that cannot start fails the batch here
            slots.push_back(std::min<int>(place.Slots, static_cast<int>(indexes.size())));
            total += slots.back();
        }
        // Pictures held in memory all at once stay within what one capture
        // may hold on the heap: with many at once, each goes to a file
        // sooner (PixelMemory.h).
        // A slot may hold one page being written besides the one it
        // captures.
        writeSlots_ = std::max(1, total);
        fileThreshold_ = std::max<std::uint64_t>(32ull << 20, std::min<std::uint64_t>(kFileBackedBytes, (512ull << 20) / std::max(1, 2 * total)));
        health_.emplace(settings_.Browsers.size());
        TBatchScheduler scheduler(indexes.size(), {slots, settings_.Retries, settings_.BackOff});
        scheduler_ = &scheduler;
        TBatchScheduler::THandlers handlers;
        handlers.Try = [&](std::size_t job, int attempt, std::size_t place) { return Try(indexes[job], attempt, place); };
        handlers.Ended = [&](std::size_t job, int tries) {
            std::lock_guard hold(lock_);
            const std::size_t index = indexes[job];
            TPageOutcome& outcome = outcomes_[index];
            if (tries == 0) {
                outcome.Page = pages_[index];
                if (outcome.Error.empty()) outcome.Error = "no browser of the pool is left to capture it";
            }
            // A page whose files are still being written is reported by
            // its writer.
            if (writePending_[index]) endedTries_[index] = tries;
            else Report(index, tries);
        };
        handlers.Requeued = [&](std::size_t job, int, std::chrono::milliseconds wait) {
            std::lock_guard hold(lock_);
            const TPageOutcome& outcome = outcomes_[indexes[job]];
            observer_.Noted(outcome.Page, outcome.Error + "; tried again in " + SecondsText(wait));
        };
        handlers.Stop = [] { return TSignalGuard::Caught() != 0; };
        scheduler.Run(handlers);
        scheduler_ = nullptr;
        for (auto& [id, writer] : writers_) writer.join();
        writers_.clear();
        endedWriters_.clear();
        for (const TBrowserPlace& place : settings_.Browsers) place.Source->Close();
    }

    // An address of the pool that could not take a page: rested, or left
    // out (TPlaceHealth), and the page told why.
    void Unreachable(std::size_t index, std::size_t place, const std::string& error, bool refused) {
        TPlaceHealth::TVerdict verdict;
        {
            std::lock_guard hold(lock_);
            verdict = health_->Unreachable(place, refused);
            for (const std::size_t dead : verdict.Dead)
                observer_.Noted(pages_[index], "nothing listens at " + settings_.Browsers[dead].Address +
                                                   ": it is left out of the pool");
            const std::string& address = settings_.Browsers[place].Address;
            if (verdict.Dropped)
                observer_.Noted(pages_[index], "the browser at " + address + " is left out of the pool: " + error);
            else if (verdict.Rest.count() > 0)
                observer_.Noted(pages_[index], error + "; the browser at " + address + " is rested for " +
                                                   SecondsText(verdict.Rest));
        }
        // The scheduler's lock is taken after ours, never while it is held.
        for (const std::size_t dead : verdict.Dead) scheduler_->Drop(dead);
        if (verdict.Dropped) scheduler_->Drop(place);
        else if (verdict.Rest.count() > 0) scheduler_->Rest(place, verdict.Until);
    }

    // One try of a page: captured, its failure classified
    // (capture/FailureVerdict.h), its files written; its outcome is the
    // page's until the next try.
    TTryResult Try(std::size_t index, int attempt, std::size_t place) {
        const TBrowserPlace& browser = settings_.Browsers[place];
        const TBatchPage& page = pages_[index];
        {
            std::lock_guard hold(lock_);
            observer_.Started(page);
        }
        TPageOutcome& outcome = outcomes_[index]; // this worker's alone until the try ends
        const std::chrono::milliseconds before = attempt > 1 ? outcome.Took : std::chrono::milliseconds{};
        const TPhaseRecord phasesBefore = attempt > 1 ? outcome.Phases : TPhaseRecord{};
        const auto start = Clock::now();
        const std::chrono::milliseconds waited = outcome.Waited + WaitSinceLastTry(index, start);
        outcome = TPageOutcome{};
        outcome.Page = page;
        outcome.Phases = phasesBefore;
        outcome.Waited = waited;
        const TPhaseRecording recording(outcome.Phases);
        TTryResult result = TTryResult::Ended;
        std::uint64_t generation = 0; // the browser this try goes to, should it die under the page
        try {
            browser.Source->Start();
            generation = browser.Source->Generation();
            // The page's PNG is deflated while the browser paints on; a
            // capture that fails leaves none of the page's files behind.
            auto files = std::make_unique<TPictureFiles>(PageOutputs(page, false), FileSettings());
            TCaptured captured = CapturePage(page, browser, *files);
            {
                const TPhaseTimer closing(TPhase::Close);
                captured.View.reset(); // the tab goes before the files are written
            }
            outcome.Consent = captured.Consent;
            outcome.Ads = captured.Ads;
            outcome.Width = captured.Picture.Width();
            outcome.Height = captured.Picture.Height();
            {
                std::lock_guard hold(lock_);
                health_->Captured(place);
                health_->Answered(place);
            }
            // The slot goes on to its next page while this one's files
            // are written.
            outcome.Took = before + std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            triedUntil_[index] = Clock::now();
            StartWriting(index, std::move(captured.Picture), std::move(files));
            return TTryResult::Ended;
        } catch (const std::exception& error) {
            outcome.Error = error.what();
            const std::optional<std::string> lost = browser.Source->Lost(generation);
            const TFailureVerdict verdict = FailureVerdictOf(error, !browser.Address.empty(), lost.has_value());
            if (const int caught = TSignalGuard::Caught()) {
                outcome.Error = std::string("stopped by ") + strsignal(caught);
            } else if (verdict.Action == TFailureAction::RestAddress) {
                Unreachable(index, place, outcome.Error, verdict.Refused);
                outcome.Took = before;
                outcome.Phases = phasesBefore;
                triedUntil_[index] = Clock::now();
                return TTryResult::Requeue;
            } else if (verdict.Action == TFailureAction::Retry) {
                result = TTryResult::Transient;
                // The page may have had nothing to do with it.
                std::lock_guard hold(lock_);
                if (lost) observer_.Noted(page, "the browser " + *lost + "; it is started again");
            }
        }
        {
            std::lock_guard hold(lock_);
            health_->Answered(place); // it took the page, whatever became of it
        }
        triedUntil_[index] = Clock::now();
        outcome.Took = before + std::chrono::duration_cast<std::chrono::milliseconds>(triedUntil_[index] - start);
        return result;
    }

    // The page in the place's browser, the notes of the capture told as
    // the page's.
    TCaptured CapturePage(const TBatchPage& page, const TBrowserPlace& browser, TPictureFiles& files) {
        TCaptureTarget target;
        target.Address = TPageAddress(page.Address);
        target.Browser = browser.Source;
        target.OnRowsReady = [&files](const TBitmap& picture, std::int32_t firstRow, std::int32_t rowCount) {
            files.RowsReady(picture, firstRow, rowCount);
        };
        TCaptureHooks hooks;
        hooks.CheckStop = TSignalGuard::StopIfSignalled;
        hooks.Warning = hooks.Note = [&](const std::string& text) {
            std::lock_guard hold(lock_);
            observer_.Noted(page, text);
        };
        TCaptureOptions options = *page.Options;
        options.FileThreshold = fileThreshold_;
        return CaptureOnce(options, target, hooks);
    }

    // The captured page's files written, and its picture compared with the
    // reference, on a thread of their own; the page is reported once both
    // its files are done and the scheduler has ended it. At most one page
    // a slot waits for its files: a slot whose last page is still being
    // written waits before it hands over the next.
    void StartWriting(std::size_t index, TBitmap picture, std::unique_ptr<TPictureFiles> files) {
        std::unique_lock hold(lock_);
        writeRoom_.wait(hold, [&] { return writing_ < writeSlots_; });
        ++writing_;
        writePending_[index] = true;
        // A batch may run for hours: the writers that have ended are
        // joined as new ones start, not all at the end.
        for (const std::thread::id id : endedWriters_) {
            const auto ended = writers_.find(id);
            if (ended == writers_.end()) continue;
            ended->second.join();
            writers_.erase(ended);
        }
        endedWriters_.clear();
        std::thread writer([this, index, picture = std::move(picture), files = std::move(files)]() mutable {
            WritePage(index, picture, *files);
        });
        writers_.emplace(writer.get_id(), std::move(writer));
    }

    void WritePage(std::size_t index, TBitmap& picture, TPictureFiles& files) {
        const TBatchPage& page = pages_[index];
        TPageOutcome written; // what the writing adds to the page's outcome
        written.Page = page;
        const auto start = Clock::now();
        {
            const TPhaseRecording recording(written.Phases);
            try {
                {
                    const TPhaseTimer encoding(TPhase::Encode);
                    WriteFiles(page, picture, files, written);
                }
                if (!settings_.CompareTo.empty() && written.Error.empty()) {
                    const TPhaseTimer comparing(TPhase::Compare);
                    CompareToReference(written);
                }
            } catch (const std::exception& error) {
                if (written.Error.empty()) written.Error = error.what();
            }
        }
        picture = TBitmap();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        std::lock_guard hold(lock_);
        TPageOutcome& outcome = outcomes_[index];
        outcome.Files = std::move(written.Files);
        if (outcome.Error.empty()) outcome.Error = std::move(written.Error);
        outcome.Comparison = std::move(written.Comparison);
        outcome.Phases += written.Phases;
        outcome.Took += took;
        writePending_[index] = false;
        --writing_;
        endedWriters_.push_back(std::this_thread::get_id());
        writeRoom_.notify_all();
        if (endedTries_[index] > 0) Report(index, endedTries_[index]);
    }

    // With lock_ held: the page's outcome to the observer, once.
    void Report(std::size_t index, int tries) {
        TPageOutcome& outcome = outcomes_[index];
        outcome.Tries = tries;
        reported_[index] = true;
        observer_.Finished(outcome);
    }

    // How long the page waited since its last try ended; nothing before its
    // first.
    std::chrono::milliseconds WaitSinceLastTry(std::size_t index, Clock::time_point now) const {
        if (triedUntil_[index] == Clock::time_point{}) return {};
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - triedUntil_[index]);
    }

    // The page's files, or its thumbnail's, one for each format.
    std::vector<TPictureOutput> PageOutputs(const TBatchPage& page, bool thumbnail) const {
        std::vector<TPictureOutput> outputs;
        for (const TPictureFormat format : settings_.Formats)
            outputs.push_back({PictureFileName(settings_, page, format, thumbnail), format});
        return outputs;
    }

    // Many pages go by: deflate at libpng's defaults would take longer than
    // the browser's drawing.
    TFileSettings FileSettings() const { return {settings_.Quality, TPngCompression::Fast}; }

    // Every file of the page that can be written is; the first that cannot
    // be is the page's error. The page's own files go first: until the
    // streamed PNG is done, the picture's store is shared with it.
    void WriteFiles(const TBatchPage& page, TBitmap& picture, TPictureFiles& files, TPageOutcome& outcome) {
        const std::vector<std::exception_ptr> pageFailures = files.Finish(picture);
        std::optional<TBitmap> thumb;
        if (settings_.Thumb) {
            TThumbSettings thumbSettings = *settings_.Thumb;
            if (settings_.LockThumb)
                thumbSettings.Height = LockedThumbHeight(picture.Width(), picture.Height(), thumbSettings.Width);
            thumb = MakeThumbnail(picture, thumbSettings);
        }
        const std::vector<TPictureOutput> pageFiles = PageOutputs(page, false);
        const std::vector<TPictureOutput> thumbFiles = PageOutputs(page, true);
        const std::vector<std::exception_ptr> thumbFailures =
            thumb ? WritePictureFiles(*thumb, thumbFiles, FileSettings()) : std::vector<std::exception_ptr>{};
        auto account = [&](const TPictureOutput& output, const std::exception_ptr& failure) {
            if (!failure) {
                outcome.Files.push_back(output.FileName);
                return;
            }
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                if (outcome.Error.empty()) outcome.Error = error.what();
            }
        };
        for (std::size_t i = 0; i < pageFiles.size(); ++i) {
            account(pageFiles[i], pageFailures[i]);
            if (thumb) account(thumbFiles[i], thumbFailures[i]);
        }
    }

    const std::vector<TBatchPage>& pages_;
    const TBatchSettings& settings_;
    TBatchObserver& observer_;
    std::uint64_t fileThreshold_ = kFileBackedBytes; // set for the number of slots
    TBatchScheduler* scheduler_ = nullptr;           // while the pages are captured
    std::mutex lock_; // the observer, reported_, health_
    std::optional<TPlaceHealth> health_; // while the pages are captured
    std::vector<TPageOutcome> outcomes_;
    std::vector<bool> reported_;
    std::vector<Clock::time_point> triedUntil_; // when each page's last try ended, for the wait before the next
    // Pages whose files are being written (under lock_): each page's state,
    // the tries of those the scheduler has ended meanwhile, and the threads.
    std::vector<bool> writePending_;
    std::vector<int> endedTries_;
    int writing_ = 0, writeSlots_ = 1;
    std::condition_variable writeRoom_;
    std::map<std::thread::id, std::thread> writers_;
    std::vector<std::thread::id> endedWriters_; // done but for their captures' release
};

} // namespace

std::string PictureFileName(const TBatchSettings& settings, const TBatchPage& page, TPictureFormat format,
                            bool thumbnail) {
    return (std::filesystem::path(settings.OutDir) / (page.Name + (thumbnail ? "-thumb" : "") + ExtensionOf(format)))
        .string();
}

std::string DiffFileName(const TBatchSettings& settings, const TBatchPage& page) {
    return (std::filesystem::path(settings.OutDir) / (page.Name + "-diff.png")).string();
}

std::vector<std::string> PageFileNames(const TBatchSettings& settings, const TBatchPage& page) {
    std::vector<std::string> files;
    for (const TPictureFormat format : settings.Formats) {
        files.push_back(PictureFileName(settings, page, format, false));
        if (settings.Thumb) files.push_back(PictureFileName(settings, page, format, true));
    }
    return files;
}

std::vector<TPageOutcome> RunBatch(const std::vector<TBatchPage>& pages, const TBatchSettings& settings,
                                   TBatchObserver& observer) {
    return TBatch(pages, settings, observer).Run();
}

} // namespace lanternix::cli
