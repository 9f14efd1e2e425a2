// TRowWorker: a thread of its own that goes over runs of a picture's rows
// in the order they were handed over, doing one job with each (deflating
// them, putting them in a file), while the caller draws the rows below.
// The streamed writers of a capture each keep one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace lanternix {

class TRowWorker {
public:
    using TJob = std::function<void(std::int32_t firstRow, std::int32_t rowCount)>;

    // Starts the thread; std::system_error when there can be none. The job
    // runs on that thread only, one run at a time, and must not throw.
    explicit TRowWorker(TJob job);
    // Abandon, unless Finish came first.
    ~TRowWorker();
    TRowWorker(const TRowWorker&) = delete;
    TRowWorker& operator=(const TRowWorker&) = delete;

    void Push(std::int32_t firstRow, std::int32_t rowCount);
    // Returns once every run handed over is done; the thread has ended.
    void Finish();
    // Returns once the run in hand is done; the others are dropped.
    void Abandon();

private:
    void Run();
    void End(bool abandon);

    TJob job_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::pair<std::int32_t, std::int32_t>> runs_;
    bool closing_ = false;   // no more runs come: the thread ends once they are done
    bool abandoned_ = false; // the thread ends at once
    std::thread thread_;
};

} // namespace lanternix
