// The GIF image data of one frame: variable-length LZW over 8-bit indices,
// codes packed least significant bit first into 255-byte data sub-blocks.
//
// The choices the GIF format leaves to the encoder are fixed here: strings
// are found by a running hash in a 17777-slot table; the code width grows
// once codes 512, 1024 and 2048 have been given out; when code 4094 has
// been given the table is cleared (4095 is never used).
#pragma once

#include "encoders/ColorReduce.h"
#include "raster/Stream.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lanternix {

inline constexpr int LzwMinimumCodeSize = 8;
inline constexpr int LzwClearCode = 256;
inline constexpr int LzwEndCode = 257;
inline constexpr int LzwLastCode = 4094;
inline constexpr int LzwSlotCount = 17777;
inline constexpr int LzwPoolSize = 4096;

enum class TProgressStage { psStarting, psRunning, psEnding };
// Stage, percentage done, and on failure (psEnding at 0 %) the error text.
using TProgressEvent = std::function<void(TProgressStage, int, const std::string&)>;

struct TLzwEntry {
    std::uint16_t Prefix; // code of the string without its last index
    std::uint16_t Code;   // code of this string
    std::uint8_t Suffix;  // last index of this string
};

// Strings seen so far: pool record c is the string of code c; the slot
// table finds a record by (prefix, suffix) from a hash, probing linearly.
class TLzwDictionary {
public:
    TLzwDictionary();

    // Empties every slot; the pool keeps its records, which are only
    // reached through slots.
    void Clear();
    // Probes from `hash` for the string (prefix, suffix). Gives the slot that
    // holds it (and its code in `code`), or the empty slot where it belongs
    // (and `code` 0).
    int Probe(int hash, std::uint16_t prefix, std::uint8_t suffix, std::uint16_t& code) const;
    // Stores a new string in a slot that Probe found empty.
    void Add(int slot, std::uint16_t code, std::uint16_t prefix, std::uint8_t suffix);

private:
    std::unique_ptr<TLzwEntry[]> pool_;
    // The code stored in each slot; 0 is empty, as codes below 258 are
    // never stored.
    std::unique_ptr<std::uint16_t[]> slots_;
};

// Packs codes into data sub-blocks, writing each 255-byte block to the
// output as soon as it is full.
class TCodePacker {
public:
    explicit TCodePacker(TStream& output) : output_(output) {}

    int CodeWidth = 9;

    void PutCode(int code);
    // Writes the last, partial block and the block terminator.
    void FinishCodes();

private:
    TStream& output_;
    std::int32_t bitPosition_ = 0;
    std::array<std::uint8_t, 260> buffer_{};
};

// Appends one frame's image data to `output`: the minimum code size byte,
// the data sub-blocks and the terminator. Errors of the output propagate.
void EncodeRaster(const TIndexedImage& image, TStream& output, const TProgressEvent& progress = {});

} // namespace lanternix
