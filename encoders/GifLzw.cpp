/*
 * LZW-codes a frame's palette indices into GIF image data: a minimum code size byte, then codes
 * packed into sub-blocks of up to 255 bytes, then a zero terminator. TLzwDictionary maps a pair of
 * prefix code and suffix index to a code, using an open-addressed slot table in which zero means
 * empty and a pool indexed by code. EncodeRaster extends the current string while the dictionary
 * knows the pair. Otherwise it emits the string's code and adds the new pair. TCodePacker collects
 * codes of growing width and flushes each full sub-block.
 */
#include "encoders/GifLzw.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace lanternix {

namespace {

// The hash of a string of one index. The hash of a longer string depends on
// every index and on the length, never on what the table holds.
int StartHash(int index) { return (index + 3) * 301; }

// The modulo keeps every probed hash inside the table. StartHash is never probed itself, because a
// string of one index always continues to the next.
int NextHash(int hash, int index, int length) { return ((index + length + 4) * hash) % LzwSlotCount; }

void Report(const TProgressEvent& progress, TProgressStage stage, int percent, const std::string& text = {}) {
    if (progress) {
        progress(stage, percent, text);
    }
}

} // namespace

TLzwDictionary::TLzwDictionary()
    : pool_(std::make_unique<TLzwEntry[]>(LzwPoolSize)),
      slots_(std::make_unique<std::uint16_t[]>(LzwSlotCount)) {}

// Only the slots are cleared; old pool entries become unreachable. Codes that are added always lie
// above LzwEndCode, so 0 can mean empty.
void TLzwDictionary::Clear() { std::fill_n(slots_.get(), LzwSlotCount, std::uint16_t{0}); }

// Probes linearly from the hash and wraps at the end. Returns the slot holding the pair, or the
// first empty slot with code 0 so that Add can fill it. The loop ends only at a match or an empty
// slot.
int TLzwDictionary::Probe(int hash, std::uint16_t prefix, std::uint8_t suffix, std::uint16_t& code) const {
    int slot = hash;
    for (;;) {
        const std::uint16_t stored = slots_[slot];
        if (stored == 0) {
            code = 0;
            return slot;
        }
        const TLzwEntry& entry = pool_[stored];
        if (entry.Prefix == prefix && entry.Suffix == suffix) {
            code = entry.Code;
            return slot;
        }
        slot = slot + 1 == LzwSlotCount ? 0 : slot + 1;
    }
}

// The pool is indexed by code, and the slot stores that code.
void TLzwDictionary::Add(int slot, std::uint16_t code, std::uint16_t prefix, std::uint8_t suffix) {
    pool_[code] = {prefix, code, suffix};
    slots_[slot] = code;
}

// ORs the code into the partly filled byte and writes the next two bytes fresh. Three bytes hold
// any code of up to 17 bits at an offset of up to 7. Example: position 13 and code 0x1FF give byte
// 1 |= 0xE0 and byte 2 = 0x3F.
void TCodePacker::PutCode(int code) {
    const int byte = bitPosition_ / 8;
    const std::uint32_t shifted = static_cast<std::uint32_t>(code) << (bitPosition_ % 8);
    buffer_[byte] |= static_cast<std::uint8_t>(shifted);
    buffer_[byte + 1] = static_cast<std::uint8_t>(shifted >> 8);
    buffer_[byte + 2] = static_cast<std::uint8_t>(shifted >> 16);
    bitPosition_ += CodeWidth;
    // Once 255 bytes are complete they go out as one sub-block. The two bytes after them hold the
    // start of the next code and move to the front.
    if (bitPosition_ >= 255 * 8) {
        std::uint8_t block[256];
        block[0] = 255;
        std::memcpy(block + 1, buffer_.data(), 255);
        output_.WriteBuffer(block, sizeof block);
        buffer_[0] = buffer_[255];
        buffer_[1] = buffer_[256];
        std::fill(buffer_.begin() + 2, buffer_.end(), std::uint8_t{0});
        bitPosition_ -= 255 * 8;
    }
}

void TCodePacker::FinishCodes() {
    // Rounds the last partial byte up: 20 bits give 3 bytes. PutCode flushes at 2040 bits, so
    // count stays at or below 255.
    const int count = (bitPosition_ + 7) / 8;
    std::uint8_t block[257];
    int length = 0;
    if (count != 0) {
        block[length++] = static_cast<std::uint8_t>(count);
        std::memcpy(block + length, buffer_.data(), static_cast<std::size_t>(count));
        length += count;
    }
    block[length++] = 0;
    output_.WriteBuffer(block, static_cast<std::size_t>(length));
}

void EncodeRaster(const TIndexedImage& image, TStream& output, const TProgressEvent& progress) {
    Report(progress, TProgressStage::psStarting, 0);
    try {
        // Pool and slots are made once per frame; no allocation per pixel.
        TLzwDictionary dictionary;
        TCodePacker packer(output);

        const std::uint8_t minimumCodeSize = LzwMinimumCodeSize;
        output.WriteBuffer(&minimumCodeSize, 1);
        int widthLimit = 512;
        // Holds the last code given out, so the first added string gets LzwEndCode + 1.
        int nextFree = LzwEndCode; // the last code given out
        int length = 0;            // indices in the string in progress; 0: none
        std::uint16_t current = 0; // code of the string in progress
        int hash = 0;
        dictionary.Clear();
        // The stream opens with a clear code, so decoders start from an empty table.
        packer.PutCode(LzwClearCode);

        // Strings run on across row ends: the rows are one sequence.
        for (std::int32_t y = 0; y < image.Height; ++y) {
            const std::uint8_t* row = image.Row(y);
            for (std::int32_t x = 0; x < image.Width; ++x) {
                const std::uint8_t index = row[x];
                // A string of one index has that index as its code.
                if (++length == 1) {
                    current = index;
                    hash = StartHash(index);
                    continue;
                }
                hash = NextHash(hash, index, length);
                std::uint16_t code;
                const int slot = dictionary.Probe(hash, current, index, code);
                if (code != 0) {
                    current = code;
                    continue;
                }
                // Emits the longest known string, adds it extended by this index, and starts again
                // from this index.
                packer.PutCode(current);
                ++nextFree;
                dictionary.Add(slot, static_cast<std::uint16_t>(nextFree), current, index);
                current = index;
                hash = StartHash(index);
                length = 1;
                // The width grows once nextFree reaches 2^width: code 512 makes it 10 bits, with
                // the next limit at 1024.
                if (nextFree >= widthLimit) {
                    ++packer.CodeWidth;
                    widthLimit *= 2;
                } else if (nextFree >= LzwLastCode) {
                    packer.PutCode(index);
                    packer.PutCode(LzwClearCode);
                    packer.CodeWidth = 9;
                    widthLimit = 512;
                    nextFree = LzwEndCode;
                    length = 0;
                    dictionary.Clear();
                }
            }
            // Percent after each row, computed in 64 bits: row 0 of 3 reports 33.
            if (progress) {
                Report(progress, TProgressStage::psRunning,
                       static_cast<int>((static_cast<std::int64_t>(y) + 1) * 100 / image.Height));
            }
        }
        // Emits the string still in progress, if there is one.
        if (length != 0) {
            packer.PutCode(current);
        }
        packer.PutCode(LzwEndCode);
        packer.FinishCodes();
    } catch (const std::exception& error) {
        // A failure is reported as the end with its text and then rethrown; only success reports
        // 100.
        Report(progress, TProgressStage::psEnding, 0, error.what());
        throw;
    }
    Report(progress, TProgressStage::psEnding, 100);
}

} // namespace lanternix
