// The JPEG and PNG save of a 20000-pixel-high page picture, in-process: from
// the 32-bit bitmap the export commands load to the file on disk.
#include "PagePicture.h"

#include "encoders/Jpeg.h"
#include "encoders/PngUnit.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using namespace lanternix;

// Every picture in this file has this height.
constexpr std::int32_t kPageHeight = 20000;

// A folder per process, named by pid, that main deletes after the benchmarks.
const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("lanternix-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Made once per width and kept for every run.
const TBitmap& Page(std::int32_t width) {
    // std::map nodes never move, so a reference returned earlier stays valid after later pages are
    // added.
    static std::map<std::int32_t, TBitmap> pages;
    auto it = pages.find(width);
    if (it == pages.end()) it = pages.emplace(width, bench::MakePagePicture(width, kPageHeight)).first;
    return it->second;
}

void Report(benchmark::State& state, const TBitmap& page, const std::filesystem::path& file) {
    // Counted at 3 bytes per pixel, the picture's 24-bit size rather than its 32-bit store.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.Width()) * page.Height() * 3);
    // The throwing overload of file_size, so a missing output file ends with an exception.
    state.counters["file_KiB"] = static_cast<double>(std::filesystem::file_size(file)) / 1024;
}

void BM_JpegSave(benchmark::State& state) {
    const TBitmap& page = Page(static_cast<std::int32_t>(state.range(0)));
    const auto file = Folder() / "page.jpg";
    for (auto _ : state) {
        TJPEGImage jpeg;
        jpeg.CopyFrom(page);
        // Set after CopyFrom and before Encode.
        jpeg.Quality = 85;
        jpeg.Encode();
        jpeg.SaveFile(file.string());
    }
    Report(state, page, file);
}

void BM_PngSave(benchmark::State& state) {
    TBitmap page;
    // The copy is made outside the timing loop.
    page.CopyFrom(Page(static_cast<std::int32_t>(state.range(0))));
    const auto file = Folder() / "page.png";
    for (auto _ : state) WritePngFile(file.string(), page, clNone);
    Report(state, page, file);
}

BENCHMARK(BM_JpegSave)->Arg(1259)->Arg(1007)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngSave)->Arg(1259)->Arg(1007)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after Shutdown, once every benchmark has finished with the files.
    std::filesystem::remove_all(Folder());
    return 0;
}
