/*
 * Starts its thread at construction, which waits on wake_ for runs that Push queues under lock_
 * and hands each to job_ in the order pushed. End, shared by Finish and Abandon, sets the closing
 * flags under the lock, wakes the thread and joins it, so both return only after the thread has
 * ended.
 */
#include "raster/RowWorker.h"

namespace lanternix {

TRowWorker::TRowWorker(TJob job) : job_(std::move(job)), thread_([this] { Run(); }) {}

TRowWorker::~TRowWorker() { Abandon(); }

void TRowWorker::Push(std::int32_t firstRow, std::int32_t rowCount) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        runs_.emplace_back(firstRow, rowCount);
    }
    wake_.notify_one();
}

void TRowWorker::Finish() { End(false); }

void TRowWorker::Abandon() { End(true); }

void TRowWorker::End(bool abandon) {
    // After a join, a second End returns at once, so the destructor after Finish does nothing.
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closing_ = true;
        abandoned_ = abandon;
    }
    wake_.notify_one();
    thread_.join();
}

void TRowWorker::Run() {
    for (;;) {
        std::pair<std::int32_t, std::int32_t> run;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [&] { return abandoned_ || closing_ || !runs_.empty(); });
            // Closing keeps taking runs until the queue is empty; abandoning returns with runs
            // still queued.
            if (abandoned_ || runs_.empty()) return;
            run = runs_.front();
            runs_.pop_front();
        }
        job_(run.first, run.second);
    }
}

} // namespace lanternix
