// The GIF writer on the benchmarks' page pictures (PagePicture.h), 1259 and
// 1007 x 20000, written as 32-bit BMP files as the capture writes wb.bmp.
//
// Whole commands run side by side, each as its own process so that time and
// peak memory are the command's alone: our save (load the BMP, reduce, code,
// write) against ImageMagick's `convert page.bmp page.gif` on the same file.
// The stages also run in this process, one benchmark each.
//
// Counters: peak_MiB is the command's peak resident memory; peak_per_24bit
// divides it by the size of the picture at 24 bits per pixel; time_ratio is
// our command's time over ImageMagick's, measured in the same run.
#include "PagePicture.h"
#include "encoders/ColorReduce.h"
#include "encoders/GifImage.h"
#include "encoders/GifLzw.h"
#include "raster/Bitmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared here so RunCommand can copy this process's environment into each child's.
extern char** environ;

namespace {

using namespace lanternix;
namespace fs = std::filesystem;

// Every page picture is this tall, and Bytes24 multiplies by it.
constexpr std::int32_t PageHeight = 20000;

// ---- Running commands ------------------------------------------------------

struct TChildRun {
    // Set only when the child was spawned, reaped, exited normally and returned 0; on a failed
    // spawn or wait, seconds and peakMiB stay 0.
    bool ok = false;
    double seconds = 0;
    // From ru_maxrss, which Linux gives in KiB, so dividing by 1024 gives MiB.
    double peakMiB = 0;
};

// argv and envp point into the strings of args and extraEnvironment, which outlive the child
// because the call waits for it. Extra entries go after the inherited environment. The clock
// starts before the spawn and stops after reaping, so process start-up and exit are counted.
TChildRun RunCommand(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        envp.push_back(*e);
    }
    for (const auto& e : extraEnvironment) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    TChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawnp looks argv[0] up on PATH when it has no slash, as with a bare "convert".
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    // wait4 blocks until this child ends and fills usage with that child's resources alone, so
    // each run's peak is its own.
    if (wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Temporary folder that holds the page BMPs, both commands' outputs and ImageMagick's policy file;
// it is deleted when the object is destroyed.
class TBenchFolder {
public:
    TBenchFolder() {
        // mkdtemp overwrites the trailing XXXXXX in place, so afterwards pattern holds the
        // folder's real name.
        std::string pattern = (fs::temp_directory_path() / "lanternix-bench-gif-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            // Every benchmark writes into this folder, so there is no point going on without it.
            std::exit(1);
        }
        path_ = pattern;
        // ImageMagick's stock policy refuses pictures this tall.
        std::ofstream(path_ / "policy.xml") << "<policymap>\n"
                                               "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                                               "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                                               "  <policy domain=\"resource\" name=\"width\" value=\"1MP\"/>\n"
                                               "  <policy domain=\"resource\" name=\"height\" value=\"1MP\"/>\n"
                                               "  <policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
                                               "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
                                               "</policymap>\n";
    }
    // The error_code overload keeps a failed removal from throwing during static destruction.
    ~TBenchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Function-local static: made on first use and removed at exit. The --save-gif child never calls
// it, because main hands off to SaveGif before any benchmark runs.
TBenchFolder& Folder() {
    static TBenchFolder folder;
    return folder;
}

// Each width's BMP is written on the first call and reused afterwards. Both commands therefore
// read the same file, and the writing cost falls outside their timing loops.
std::string PagePath(std::int32_t width) {
    const fs::path path = Folder().Path() / ("page-" + std::to_string(width) + ".bmp");
    if (!fs::exists(path)) {
        bench::MakePagePicture(width, PageHeight).SaveFile(path.string());
    }
    return path.string();
}

// On Linux /proc/self/exe links to this binary, so the child is this same program run with
// --save-gif.
std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

std::string ImageMagickConvert() {
    // Debian's own binary: a wrapper earlier on PATH would add its own cost.
    return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

// The picture's size at 24 bits per pixel: BytesPerScanline's row size, padding included, times
// PageHeight.
double Bytes24(std::int32_t width) { return static_cast<double>(BytesPerScanline(width, 24)) * PageHeight; }

// Mean seconds of our command for each width, filled by BM_GifSaveCommand and read by
// BM_ImageMagickGif for time_ratio.
std::map<std::int64_t, double> ourSeconds;

// The peak is the largest over the runs, not their mean; peak_per_24bit turns MiB back into bytes
// before dividing by Bytes24.
void ReportRuns(benchmark::State& state, const std::vector<TChildRun>& runs, const fs::path& output) {
    double peak = 0;
    for (const auto& r : runs) {
        peak = std::max(peak, r.peakMiB);
    }
    state.counters["peak_MiB"] = peak;
    state.counters["peak_per_24bit"] = peak * 1024 * 1024 / Bytes24(static_cast<std::int32_t>(state.range(0)));
    // The error_code overload of file_size keeps a missing output from throwing here.
    std::error_code error;
    state.counters["file_KiB"] = static_cast<double>(fs::file_size(output, error)) / 1024.0;
}

// Gives 0 when there are no runs.
double MeanSeconds(const std::vector<TChildRun>& runs) {
    double total = 0;
    for (const auto& r : runs) {
        total += r.seconds;
    }
    return runs.empty() ? 0 : total / static_cast<double>(runs.size());
}

// With UseManualTime, each iteration's reported time is the child's wall time. A failed run stops
// the benchmark before ourSeconds is set, so no time_ratio appears for that width.
void BM_GifSaveCommand(benchmark::State& state) {
    const auto width = static_cast<std::int32_t>(state.range(0));
    const std::string page = PagePath(width);
    const fs::path output = Folder().Path() / "ours.gif";
    std::vector<TChildRun> runs;
    for (auto _ : state) {
        // Each run overwrites the same ours.gif; the last one is what file_KiB measures.
        const auto run = RunCommand({SelfPath(), "--save-gif", page, output.string()});
        if (!run.ok) {
            state.SkipWithError("the GIF save failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        runs.push_back(run);
    }
    ourSeconds[width] = MeanSeconds(runs);
    ReportRuns(state, runs, output);
}

void BM_ImageMagickGif(benchmark::State& state) {
    const auto width = static_cast<std::int32_t>(state.range(0));
    const std::string page = PagePath(width);
    const fs::path output = Folder().Path() / "imagemagick.gif";
    std::vector<TChildRun> runs;
    for (auto _ : state) {
        const auto run = RunCommand({ImageMagickConvert(), page, output.string()},
                                    {"MAGICK_CONFIGURE_PATH=" + Folder().Path().string()});
        if (!run.ok) {
            state.SkipWithError("convert failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        runs.push_back(run);
    }
    ReportRuns(state, runs, output);
    // Only when our command already ran for this width; for example, 2.0 s for ours over 4.0 s for
    // ImageMagick gives 0.5.
    if (ourSeconds.count(width) != 0) {
        state.counters["time_ratio"] = ourSeconds[width] / MeanSeconds(runs);
    }
}

// Registered before BM_ImageMagickGif, so by default it runs first and ourSeconds is filled in
// time for time_ratio.
BENCHMARK(BM_GifSaveCommand)->Arg(1259)->Arg(1007)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMagickGif)->Arg(1259)->Arg(1007)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Stages, in this process -------------------------------------------------

const TBitmap& LoadedPage() {
    // Loaded once, on the first stage benchmark that asks, then shared by all of them.
    static TBitmap page = [] {
        TBitmap bitmap;
        bitmap.LoadFile(PagePath(1259));
        return bitmap;
    }();
    return page;
}

void BM_LoadBmp(benchmark::State& state) {
    const std::string path = PagePath(1259);
    for (auto _ : state) {
        TBitmap bitmap;
        bitmap.LoadFile(path);
        benchmark::DoNotOptimize(bitmap.Width());
    }
}

void BM_ReduceTo256Colors(benchmark::State& state) {
    const TBitmap& page = LoadedPage();
    // Declared outside the loop so the masks of the last reduction can be reported after it.
    TIndexedImage image;
    for (auto _ : state) {
        image = ReduceTo256Colors(page);
        benchmark::DoNotOptimize(image.Indices.data());
    }
    // The precision the page's colours were counted with.
    state.counters["red_mask"] = image.RedMask;
    state.counters["green_mask"] = image.GreenMask;
    state.counters["blue_mask"] = image.BlueMask;
}

void BM_EncodeRaster(benchmark::State& state) {
    // Reduced once, outside the loop, so only the coding is timed.
    const TIndexedImage image = ReduceTo256Colors(LoadedPage());
    std::uint64_t size = 0;
    for (auto _ : state) {
        // A fresh stream each iteration, so size is one raster's length and not an accumulation.
        TChunkStream out;
        EncodeRaster(image, out);
        size = out.Size();
    }
    state.counters["raster_KiB"] = static_cast<double>(size) / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.Indices.size()));
}

// The whole in-process export into memory, so no disk time is included.
void BM_GifWriteStream(benchmark::State& state) {
    const TBitmap& page = LoadedPage();
    for (auto _ : state) {
        TJvGIFImage gif;
        gif.CopyFrom(page);
        TMemoryStream out;
        gif.WriteStream(out);
        benchmark::DoNotOptimize(out.Size());
    }
}

BENCHMARK(BM_LoadBmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReduceTo256Colors)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeRaster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GifWriteStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// The command the side-by-side runs time: what the GIF export does.
int SaveGif(const char* bmpPath, const char* gifPath) {
    // Any std::exception becomes exit status 1, which RunCommand reports as not ok.
    try {
        TBitmap bitmap;
        bitmap.LoadFile(bmpPath);
        TJvGIFImage gif;
        gif.CopyFrom(bitmap);
        gif.SaveFile(gifPath);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Checked before benchmark::Initialize, so the benchmark library never sees the child's
    // arguments.
    if (argc == 4 && std::string(argv[1]) == "--save-gif") {
        return SaveGif(argv[2], argv[3]);
    }
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
