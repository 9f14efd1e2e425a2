// The raster core on a 1259 x 20000 page picture in the display format, each
// measured beside the plain operation it should cost about as much as:
//   shrink (with the conversion to 24 bits)  vs  one memcpy of the picture
//   SaveFile / LoadFile                      vs  write / read of the same bytes
#include "raster/Bitmap.h"
#include "raster/Shrink.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

using namespace lanternix;

constexpr int kWidth = 1259;
constexpr int kHeight = 20000;

const TBitmap& Page() {
    static TBitmap page = [] {
        TBitmap bitmap;
        bitmap.SetHeight(kHeight);
        bitmap.SetWidth(kWidth);
        TDrawContext view = bitmap.DrawContext();
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = view.Row(y);
            for (int x = 0; x < kWidth; ++x) {
                row[4 * x] = static_cast<std::uint8_t>(x ^ y);
                row[4 * x + 1] = static_cast<std::uint8_t>(y / 80);
                row[4 * x + 2] = static_cast<std::uint8_t>((x * 7 + y) >> 3);
                row[4 * x + 3] = 0;
            }
        }
        return bitmap;
    }();
    return page;
}

// The baselines' buffers are allocated the way the bitmap allocates its
// store, so that the ratios measure our work and not the allocator's.
std::unique_ptr<std::uint8_t[]> FreshBuffer(std::uint64_t bytes) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[bytes]);
}

std::uint64_t PageBytes() { return static_cast<std::uint64_t>(Page().Stride()) * kHeight; }

std::string ScratchFile(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// Shrinks a source made from the page: private (the capture's case, where
// the picture is converted where it lies) or sharing the page's store
// (converted into a new one).
void ShrinkPage(benchmark::State& state, bool privateStore) {
    for (auto _ : state) {
        state.PauseTiming();
        TBitmap source;
        source.CopyFrom(Page());
        if (privateStore) source.RowAddress(0); // row access unshares the store
        state.ResumeTiming();
        TBitmap preview;
        preview.SetWidth(200);
        preview.SetHeight(200);
        ShrinkBitmap200(source, preview);
        benchmark::DoNotOptimize(preview.RowAddress(100));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PageBytes()));
}

void BM_ShrinkBitmap200(benchmark::State& state) { ShrinkPage(state, true); }
void BM_ShrinkBitmap200Shared(benchmark::State& state) { ShrinkPage(state, false); }

void BM_MemcpyOfThePicture(benchmark::State& state) {
    const TBitmap& page = Page();
    const std::uint8_t* bits = page.RowAddress(kHeight - 1); // the lowest address
    for (auto _ : state) {
        auto copy = FreshBuffer(PageBytes());
        std::memcpy(copy.get(), bits, PageBytes());
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PageBytes()));
}

void BM_SaveFile(benchmark::State& state) {
    const std::string path = ScratchFile("lanternix-bench-save.bmp");
    for (auto _ : state) Page().SaveFile(path);
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PageBytes()));
}

void BM_PlainWrite(benchmark::State& state) {
    const std::string path = ScratchFile("lanternix-bench-write.bin");
    const std::uint8_t* bits = Page().RowAddress(kHeight - 1);
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::uint64_t done = 0;
        while (done < PageBytes()) {
            ssize_t put = ::write(fd, bits + done, PageBytes() - done);
            if (put <= 0) break;
            done += static_cast<std::uint64_t>(put);
        }
        ::close(fd);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PageBytes()));
}

void BM_LoadFile(benchmark::State& state) {
    const std::string path = ScratchFile("lanternix-bench-load.bmp");
    Page().SaveFile(path);
    for (auto _ : state) {
        TBitmap loaded;
        loaded.LoadFile(path);
        benchmark::DoNotOptimize(loaded.RowAddress(0));
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PageBytes()));
}

void BM_PlainRead(benchmark::State& state) {
    const std::string path = ScratchFile("lanternix-bench-read.bmp");
    Page().SaveFile(path);
    const std::uint64_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        auto buffer = FreshBuffer(size);
        std::uint64_t done = 0;
        while (done < size) {
            ssize_t got = ::read(fd, buffer.get() + done, size - done);
            if (got <= 0) break;
            done += static_cast<std::uint64_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.get());
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PageBytes()));
}

BENCHMARK(BM_ShrinkBitmap200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShrinkBitmap200Shared)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyOfThePicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
