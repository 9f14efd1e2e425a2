// The comparison on real captures of local pages, made by lanternix-cli in
// the real browser: two captures of an unchanged page compare equal, the
// JPEG and the PNG of one capture compare equal at the default threshold,
// and a page that grew a banner reports the banner and nothing below it.
#include "compare/Compare.h"
#include "compare/PictureFile.h"

#include "TempDir.h"
#include "cli/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace lanternix {
namespace {

using namespace lanternix::testing;
namespace fs = std::filesystem;

const char* const kArticle = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body{margin:0;font:16px/1.5 sans-serif;color:#223}
header{background:linear-gradient(90deg,#246,#48a);color:#fff;padding:20px 40px}
main{padding:0 40px} p{max-width:640px} .card{display:inline-block;width:180px;height:90px;margin:8px;
border-radius:10px;background:radial-gradient(circle at 30% 30%,#fd8,#c63);box-shadow:0 2px 6px #0005}
</style></head><body><header><h1>A page that stays the same</h1></header>BANNER<main>
<p>The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs; sphinx of black
quartz, judge my vow. Numbers 0123456789, accents éàü, <b>bold</b> and <i>italic</i>.</p>
<div class="card"></div><div class="card"></div><div class="card"></div>
<p>How vexingly quick daft zebras jump. The five boxing wizards jump quickly. Jackdaws love my big sphinx
of quartz. Again, text that wraps over several lines so that anti-aliased glyph edges fill many rows.</p>
<table border="1"><tr><td>one</td><td>two</td></tr><tr><td>three</td><td>four</td></tr></table>
<p style="margin-top:400px">The end.</p></main></body></html>)";

class RealCaptures : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "tmp");
        env_ = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir_.path().string()}, {"TMPDIR", (dir_.path() / "tmp").string()},
                {"LANG", "C.UTF-8"}, {"LANTERNIX_LANG", "en"}};
    }
    // Captures page into each output, in a browser of its own.
    void Capture(const std::string& page, const std::vector<std::string>& outputs) {
        std::vector<std::string> args{"capture", page, "--workdir", dir_.file("work")};
        for (const std::string& output : outputs) args.insert(args.end(), {"-o", output});
        const TRun run = RunProgram(LANTERNIX_CLI_PATH, args, {dir_.path(), env_, {}, {}});
        ASSERT_EQ(run.Exit, 0) << run.Err;
    }
    std::string WritePage(const std::string& name, const std::string& banner) {
        std::string html = kArticle;
        html.replace(html.find("BANNER"), 6, banner);
        std::ofstream(dir_.file(name)) << html;
        return dir_.file(name);
    }
    TComparison Compare(const std::string& a, const std::string& b) {
        return ComparePictures(ReadPicture(a), ReadPicture(b), {});
    }

    TempDir dir_;
    std::map<std::string, std::string> env_;
};

TEST_F(RealCaptures, TheSamePageGivesTheSamePicture) {
    const std::string sample = std::string(std::getenv("LANTERNIX_SOURCE_DIR")) + "/docs/sample/index.html";
    for (const std::string& page : {WritePage("article.html", ""), sample}) {
        SCOPED_TRACE(page);
        Capture(page, {dir_.file("first.png"), dir_.file("first.jpg")});
        Capture(page, {dir_.file("second.png")});
        const TComparison again = Compare(dir_.file("first.png"), dir_.file("second.png"));
        EXPECT_TRUE(SameWithin(again, {})) << again.ChangedPixels << " pixels changed";
        EXPECT_EQ(again.AntiAliasedPixels, 0u);

        // JPEG at quality 85 rings around sharp coloured edges: at the
        // default threshold a few pixels in ten thousand pass, never a row
        // out of line. --max-diff-ratio 0.001 takes such a pair as the same.
        const TComparison lossy = Compare(dir_.file("first.png"), dir_.file("first.jpg"));
        EXPECT_TRUE(lossy.Inserted.empty() && lossy.Removed.empty());
        EXPECT_LT(lossy.ChangedRatio(), 0.001) << lossy.ChangedPixels << " pixels changed";
        std::printf("JPEG against PNG: %llu of %llu pixels changed\n",
                    static_cast<unsigned long long>(lossy.ChangedPixels),
                    static_cast<unsigned long long>(lossy.ComparedPixels));
    }
}

TEST_F(RealCaptures, AGrownPageReportsItsBannerAndNothingBelow) {
    Capture(WritePage("before.html", ""), {dir_.file("before.png")});
    Capture(WritePage("after.html", "<div style='height:300px;background:#fc3;font:40px sans-serif'>Sale!</div>"),
            {dir_.file("after.png")});
    const TComparison grown = Compare(dir_.file("before.png"), dir_.file("after.png"));
    ASSERT_EQ(grown.Inserted.size(), 1u);
    EXPECT_EQ(grown.Inserted[0].Rows, 300);
    EXPECT_NEAR(grown.Inserted[0].Y, 110, 60) << "below the header";
    EXPECT_TRUE(grown.Removed.empty());
    EXPECT_EQ(grown.ChangedPixels, 0u);
}

} // namespace
} // namespace lanternix
