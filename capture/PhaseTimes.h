// Where a capture's time goes: wall and processor time by phase (the
// browser's load, each readiness step, the browser's painting, our
// decoding and encoding, ...), for a batch that wants to say why it is as
// fast as it is.
//
// A TPhaseRecord made current on a thread (TPhaseRecording) collects what
// the TPhaseTimers on that thread measure; with none current a timer costs
// two clock reads and records nothing. Timers nest, and an inner one's time
// is its own alone: decoding inside painting counts as decoding only, so
// the phases of a record add up to the time recorded.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace lanternix {

enum class TPhase {
    Connect, // a tab (and a context) opened on the browser
    Load,    // the address loaded, up to its load event
    Settle,  // requests, images and fonts come to rest; content skipped for being far away laid out
    Scroll,  // the scroll-through that wakes lazy content
    WaitFor, // --wait-for and the extra delay
    Finish,  // animations jumped to their end, the page back at its top
    Paint,   // the browser painting the bands and sending them as PNG
    Decode,  // our reading of those PNGs into the picture
    Encode,  // the thumbnail and every file written
    Compare, // the picture compared with an earlier one
    Close,   // the tab (and its context) closed
    Count
};

constexpr std::size_t kPhaseCount = static_cast<std::size_t>(TPhase::Count);

// "connect", "load", "settle", "scroll", "wait_for", "finish", "paint",
// "decode", "encode", "compare", "close": the keys a report uses.
const char* PhaseName(TPhase phase);

struct TPhaseRecord {
    using Duration = std::chrono::microseconds;
    std::array<Duration, kPhaseCount> Wall{};
    // The processor time of the recording thread alone: what the browser
    // does meanwhile is not in it.
    std::array<Duration, kPhaseCount> Cpu{};

    Duration WallOf(TPhase phase) const { return Wall[static_cast<std::size_t>(phase)]; }
    Duration CpuOf(TPhase phase) const { return Cpu[static_cast<std::size_t>(phase)]; }
    TPhaseRecord& operator+=(const TPhaseRecord& other);
};

// Makes a record the current one of this thread for as long as it lives;
// the one current before is current again afterwards.
class TPhaseRecording {
public:
    explicit TPhaseRecording(TPhaseRecord& record);
    ~TPhaseRecording();
    TPhaseRecording(const TPhaseRecording&) = delete;
    TPhaseRecording& operator=(const TPhaseRecording&) = delete;

private:
    TPhaseRecord* outer_;
};

// Adds the time from its making to its end to the phase of the thread's
// current record, less what timers made meanwhile took.
class TPhaseTimer {
public:
    explicit TPhaseTimer(TPhase phase);
    ~TPhaseTimer();
    TPhaseTimer(const TPhaseTimer&) = delete;
    TPhaseTimer& operator=(const TPhaseTimer&) = delete;

private:
    struct TStamp {
        std::chrono::steady_clock::time_point Wall;
        std::chrono::nanoseconds Cpu;
    };
    static TStamp Now();
    void AddUntil(const TStamp& now);

    TPhase phase_;
    TPhaseRecord* record_;
    TPhaseTimer* outer_;
    TStamp since_;
};

} // namespace lanternix
