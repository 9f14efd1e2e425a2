// The GIF writer on realistic page pictures (1259 and 1007 x 20000: text,
// photographs, gradients).
//
// Whole commands run side by side, each as its own process so that time and
// peak memory are the command's alone: our save (load the BMP, reduce, code,
// write) against ImageMagick's `convert page.bmp page.gif` on the same file.
// The stages also run in this process, one benchmark each.
//
// Counters: peak_MiB is the command's peak resident memory; peak_per_24bit
// divides it by the size of the picture at 24 bits per pixel; time_ratio is
// our command's time over ImageMagick's, measured in the same run.
#include "encoders/ColorReduce.h"
#include "encoders/GifImage.h"
#include "encoders/GifLzw.h"
#include "raster/Bitmap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace lanternix;
namespace fs = std::filesystem;

constexpr std::int32_t PageHeight = 20000;

// ---- A page picture ----------------------------------------------------------

struct TRgb {
    int r, g, b;
};

class TPainter {
public:
    explicit TPainter(TBitmap& bitmap) : view_(bitmap.DrawContext()) {}

    std::int32_t Width() const { return view_.Width; }
    std::int32_t Height() const { return view_.Height; }

    void Put(std::int32_t x, std::int32_t y, TRgb c) {
        if (x < 0 || y < 0 || x >= view_.Width || y >= view_.Height) {
            return;
        }
        std::uint8_t* p = view_.Row(y) + 4 * x;
        p[0] = static_cast<std::uint8_t>(std::clamp(c.b, 0, 255));
        p[1] = static_cast<std::uint8_t>(std::clamp(c.g, 0, 255));
        p[2] = static_cast<std::uint8_t>(std::clamp(c.r, 0, 255));
        p[3] = 0;
    }

    TRgb Get(std::int32_t x, std::int32_t y) const {
        const std::uint8_t* p = view_.Row(y) + 4 * x;
        return {p[2], p[1], p[0]};
    }

    // Coverage 0..255 of colour c over what is there: anti-aliased edges.
    void Blend(std::int32_t x, std::int32_t y, TRgb c, int coverage) {
        if (x < 0 || y < 0 || x >= view_.Width || y >= view_.Height) {
            return;
        }
        const TRgb under = Get(x, y);
        Put(x, y, {(c.r * coverage + under.r * (255 - coverage)) / 255,
                   (c.g * coverage + under.g * (255 - coverage)) / 255,
                   (c.b * coverage + under.b * (255 - coverage)) / 255});
    }

    void Fill(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, TRgb c) {
        for (std::int32_t y = std::max(0, y0); y < std::min(y1, view_.Height); ++y) {
            for (std::int32_t x = std::max(0, x0); x < std::min(x1, view_.Width); ++x) {
                Put(x, y, c);
            }
        }
    }

private:
    TDrawContext view_;
};

// Lines of "words": glyph cells with strokes whose edges are anti-aliased,
// as a browser draws text in grey-scale.
void DrawText(TPainter& painter, std::mt19937& random, std::int32_t left, std::int32_t right, std::int32_t top,
              int lines, int lineHeight, int glyphHeight, TRgb ink) {
    for (int line = 0; line < lines; ++line) {
        const std::int32_t baseline = top + line * lineHeight + glyphHeight;
        std::int32_t x = left;
        const std::int32_t end = line == lines - 1 ? left + (right - left) * 2 / 3 : right;
        while (x < end - 40) {
            const int letters = 2 + static_cast<int>(random() % 9);
            for (int l = 0; l < letters; ++l) {
                const int w = 5 + static_cast<int>(random() % 5);
                const int tall = random() % 4 == 0 ? glyphHeight : glyphHeight * 2 / 3;
                const std::uint32_t shape = random();
                for (int gy = 0; gy < tall; ++gy) {
                    for (int gx = 0; gx < w; ++gx) {
                        const bool stem = (gx == 1 && (shape & 1)) || (gx == w - 2 && (shape & 2));
                        const bool bar = (gy == 0 && (shape & 4)) || (gy == tall / 2 && (shape & 8)) ||
                                         (gy == tall - 1 && (shape & 16));
                        if (stem || bar) {
                            painter.Blend(x + gx, baseline - gy, ink, 160 + static_cast<int>(random() % 96));
                        } else if ((gx == 0 || gx == 2 || gx == w - 1 || gx == w - 3) && (shape & 3) &&
                                   random() % 3 == 0) {
                            painter.Blend(x + gx, baseline - gy, ink, static_cast<int>(random() % 120));
                        }
                    }
                }
                x += w + 1;
            }
            x += 6 + static_cast<int>(random() % 3);
        }
    }
}

// A photograph: smooth colour fields with fine grain; thousands of colours.
void DrawPhoto(TPainter& painter, std::mt19937& random, std::int32_t x0, std::int32_t y0, std::int32_t w,
               std::int32_t h) {
    const double phase[6] = {random() % 628 / 100.0, random() % 628 / 100.0, random() % 628 / 100.0,
                             random() % 628 / 100.0, random() % 628 / 100.0, random() % 628 / 100.0};
    const TRgb tint = {90 + static_cast<int>(random() % 80), 90 + static_cast<int>(random() % 80),
                       90 + static_cast<int>(random() % 80)};
    for (std::int32_t y = 0; y < h; ++y) {
        const double sy = std::sin(y * 0.013 + phase[0]);
        const double cy = std::cos(y * 0.021 + phase[1]);
        for (std::int32_t x = 0; x < w; ++x) {
            const double sx = std::sin(x * 0.017 + phase[2]);
            const double cx = std::cos(x * 0.011 + phase[3] + sy);
            const int grain = static_cast<int>(random() % 13) - 6;
            painter.Put(x0 + x, y0 + y,
                        {tint.r + static_cast<int>(70 * sx * cy) + grain,
                         tint.g + static_cast<int>(60 * cx * sy + 30 * std::sin(phase[4] + x * 0.05)) + grain,
                         tint.b + static_cast<int>(80 * cx * cy + 20 * std::cos(phase[5] + y * 0.04)) + grain});
        }
    }
}

void DrawGradient(TPainter& painter, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, TRgb from,
                  TRgb to, bool horizontal) {
    for (std::int32_t y = y0; y < y1; ++y) {
        for (std::int32_t x = x0; x < x1; ++x) {
            const int t = horizontal ? (x - x0) * 256 / std::max(1, x1 - x0) : (y - y0) * 256 / std::max(1, y1 - y0);
            painter.Put(x, y, {from.r + (to.r - from.r) * t / 256, from.g + (to.g - from.g) * t / 256,
                               from.b + (to.b - from.b) * t / 256});
        }
    }
}

// A page as a browser would capture it: a 32-bit picture, white behind.
TBitmap MakePagePicture(std::int32_t width, std::int32_t height, unsigned seed) {
    TBitmap bitmap;
    bitmap.SetHeight(height);
    bitmap.SetWidth(width);
    TPainter painter(bitmap);
    std::mt19937 random(seed);

    DrawGradient(painter, 0, 0, width, 90, {24, 72, 160}, {70, 140, 220}, true);
    DrawText(painter, random, 40, 400, 30, 1, 30, 22, {255, 255, 255});
    painter.Fill(0, 90, width, 130, {245, 245, 247});
    DrawText(painter, random, 40, width - 40, 100, 1, 20, 12, {26, 13, 171});

    const std::int32_t margin = width / 14;
    std::int32_t y = 160;
    while (y < height - 200) {
        const int kind = static_cast<int>(random() % 100);
        if (kind < 55) {
            const int lines = 3 + static_cast<int>(random() % 10);
            const TRgb ink = random() % 6 == 0 ? TRgb{26, 13, 171} : TRgb{34, 34, 34};
            DrawText(painter, random, margin, width - margin, y, lines, 22, 12, ink);
            y += lines * 22;
        } else if (kind < 72) {
            const std::int32_t w = std::min(width - 2 * margin, 280 + static_cast<std::int32_t>(random() % 700));
            const std::int32_t h = 180 + static_cast<std::int32_t>(random() % 260);
            DrawPhoto(painter, random, margin, y, w, std::min(h, height - 100 - y));
            if (w < width - 2 * margin - 300) {
                DrawText(painter, random, margin + w + 24, width - margin, y, h / 22, 22, 12, {34, 34, 34});
            }
            y += h;
        } else if (kind < 84) {
            const std::int32_t h = 120 + static_cast<std::int32_t>(random() % 160);
            DrawGradient(painter, margin, y, width - margin, y + h, {236, 240, 246}, {255, 255, 255}, false);
            painter.Fill(margin, y, width - margin, y + 1, {221, 221, 221});
            painter.Fill(margin, y + h - 1, width - margin, y + h, {221, 221, 221});
            DrawText(painter, random, margin + 20, width - margin - 20, y + 16, (h - 32) / 22, 22, 12,
                     {51, 51, 51});
            y += h;
        } else if (kind < 94) {
            std::int32_t x = margin;
            for (int b = 0; b < 4; ++b) {
                const TRgb colour = {static_cast<int>(random() % 200), static_cast<int>(random() % 200),
                                     static_cast<int>(random() % 200) + 55};
                painter.Fill(x, y, x + 150, y + 40, colour);
                for (int c = 0; c < 3; ++c) { // rounded, anti-aliased corners
                    painter.Blend(x + c, y, {255, 255, 255}, 200 - 60 * c);
                    painter.Blend(x + 149 - c, y + 39, {255, 255, 255}, 200 - 60 * c);
                }
                DrawText(painter, random, x + 20, x + 150, y + 12, 1, 20, 12, {255, 255, 255});
                x += 170;
            }
            y += 40;
        } else {
            painter.Fill(margin, y + 10, width - margin, y + 11, {229, 229, 229});
            y += 20;
        }
        y += 16 + static_cast<std::int32_t>(random() % 24);
    }
    DrawGradient(painter, 0, height - 160, width, height, {40, 44, 52}, {20, 22, 26}, false);
    DrawText(painter, random, margin, width - margin, height - 130, 4, 22, 12, {200, 200, 200});
    return bitmap;
}

// ---- Running commands ------------------------------------------------------

struct TChildRun {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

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
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

class TBenchFolder {
public:
    TBenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "lanternix-bench-gif-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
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
    ~TBenchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

TBenchFolder& Folder() {
    static TBenchFolder folder;
    return folder;
}

std::string PagePath(std::int32_t width) {
    const fs::path path = Folder().Path() / ("page-" + std::to_string(width) + ".bmp");
    if (!fs::exists(path)) {
        MakePagePicture(width, PageHeight, 1259u + static_cast<unsigned>(width)).SaveFile(path.string());
    }
    return path.string();
}

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

std::string ImageMagickConvert() {
    // Debian's own binary: a wrapper earlier on PATH would add its own cost.
    return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

double Bytes24(std::int32_t width) { return static_cast<double>(BytesPerScanline(width, 24)) * PageHeight; }

std::map<std::int64_t, double> ourSeconds;

void ReportRuns(benchmark::State& state, const std::vector<TChildRun>& runs, const fs::path& output) {
    double peak = 0;
    for (const auto& r : runs) {
        peak = std::max(peak, r.peakMiB);
    }
    state.counters["peak_MiB"] = peak;
    state.counters["peak_per_24bit"] = peak * 1024 * 1024 / Bytes24(static_cast<std::int32_t>(state.range(0)));
    std::error_code error;
    state.counters["file_KiB"] = static_cast<double>(fs::file_size(output, error)) / 1024.0;
}

double MeanSeconds(const std::vector<TChildRun>& runs) {
    double total = 0;
    for (const auto& r : runs) {
        total += r.seconds;
    }
    return runs.empty() ? 0 : total / static_cast<double>(runs.size());
}

void BM_GifSaveCommand(benchmark::State& state) {
    const auto width = static_cast<std::int32_t>(state.range(0));
    const std::string page = PagePath(width);
    const fs::path output = Folder().Path() / "ours.gif";
    std::vector<TChildRun> runs;
    for (auto _ : state) {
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
    if (ourSeconds.count(width) != 0) {
        state.counters["time_ratio"] = ourSeconds[width] / MeanSeconds(runs);
    }
}

BENCHMARK(BM_GifSaveCommand)->Arg(1259)->Arg(1007)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageMagickGif)->Arg(1259)->Arg(1007)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Stages, in this process -------------------------------------------------

const TBitmap& LoadedPage() {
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
    const TIndexedImage image = ReduceTo256Colors(LoadedPage());
    std::uint64_t size = 0;
    for (auto _ : state) {
        TChunkStream out;
        EncodeRaster(image, out);
        size = out.Size();
    }
    state.counters["raster_KiB"] = static_cast<double>(size) / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.Indices.size()));
}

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
    if (argc == 4 && std::string(argv[1]) == "--save-gif") {
        return SaveGif(argv[2], argv[3]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
