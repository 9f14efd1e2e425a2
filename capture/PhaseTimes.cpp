/*
 * Keeps each thread's current record and innermost timer in thread-local pointers. A
 * TPhaseRecording swaps its record in and puts back the one before it. A timer made while a record
 * is current pauses the enclosing timer on that record and resumes it when it ends, so nested
 * spans count once.
 */
#include "capture/PhaseTimes.h"

#include <time.h>

namespace lanternix {

namespace {

// Thread-local, so timers on different threads nest and record separately.
thread_local TPhaseRecord* currentRecord = nullptr;
thread_local TPhaseTimer* currentTimer = nullptr;

} // namespace

const char* PhaseName(TPhase phase) {
    static const char* const kNames[kPhaseCount] = {"connect", "load",  "settle", "scroll",  "wait_for", "finish",
                                                    "paint",   "decode", "encode", "compare", "close"};
    // The enum's order indexes this table.
    return kNames[static_cast<std::size_t>(phase)];
}

TPhaseRecord& TPhaseRecord::operator+=(const TPhaseRecord& other) {
    for (std::size_t i = 0; i < kPhaseCount; ++i) {
        Wall[i] += other.Wall[i];
        Cpu[i] += other.Cpu[i];
    }
    return *this;
}

TPhaseRecording::TPhaseRecording(TPhaseRecord& record) : outer_(currentRecord) { currentRecord = &record; }

TPhaseRecording::~TPhaseRecording() { currentRecord = outer_; }

TPhaseTimer::TPhaseTimer(TPhase phase)
    : phase_(phase), record_(currentRecord), outer_(currentTimer), since_(record_ ? Now() : TStamp{}) {
    if (!record_) return;
    // The outer timer's share ends here and starts again when this one ends.
    if (outer_ && outer_->record_ == record_) outer_->AddUntil(since_);
    currentTimer = this;
}

TPhaseTimer::~TPhaseTimer() {
    if (!record_) return;
    const TStamp now = Now();
    AddUntil(now);
    currentTimer = outer_;
    // Outer made at 0, inner from 2 to 5, outer ends at 7: inner gets 3, outer 2 + 2 = 4.
    if (outer_ && outer_->record_ == record_) outer_->since_ = now;
}

TPhaseTimer::TStamp TPhaseTimer::Now() {
    timespec cpu{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    // Thread CPU time alone, not the process's.
    return {std::chrono::steady_clock::now(), std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec)};
}

void TPhaseTimer::AddUntil(const TStamp& now) {
    const auto index = static_cast<std::size_t>(phase_);
    record_->Wall[index] += std::chrono::duration_cast<TPhaseRecord::Duration>(now.Wall - since_.Wall);
    record_->Cpu[index] += std::chrono::duration_cast<TPhaseRecord::Duration>(now.Cpu - since_.Cpu);
    // Moving since_ keeps a later AddUntil from counting this span again.
    since_ = now;
}

} // namespace lanternix
