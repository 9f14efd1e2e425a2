// lanternix-cli diff run as a program on pictures the test writes: its exit
// status, its JSON and summary, the diff picture, the options that shape a
// comparison, and its messages for wrong calls and unreadable pictures.
#include "compare/Pages.h"
#include "encoders/PictureWriter.h"

#include "RunProgram.h"
#include "TempDir.h"
#include "cli/Decode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace lanternix {
namespace {

using namespace lanternix::testing;
using nlohmann::json;
using lanternix::test::DecodePng;
using lanternix::test::TDecoded;

// Each test gets a temporary folder of its own. Write uses quality 90, which only matters for
// JPEG.
class DiffCli : public ::testing::Test {
protected:
    std::string File(const std::string& name) const { return dir_.file(name); }
    void Write(const TBitmap& picture, const std::string& name, TPictureFormat format = TPictureFormat::Png) {
        WritePicture(picture, format, File(name), 90);
    }
    // "--lang LANG diff" is put before the caller's arguments, so options follow the command. The
    // environment holds only PATH.
    TRun Diff(std::vector<std::string> args, const std::string& lang = "en") {
        args.insert(args.begin(), {"--lang", lang, "diff"});
        return RunProgram(LANTERNIX_CLI_PATH, args, {dir_.path(), {{"PATH", "/usr/bin:/bin"}}, {}, {}});
    }
    // --json is appended and the exit status checked. json::parse throws if standard output is not
    // JSON.
    json DiffJson(std::vector<std::string> args, int expectedExit) {
        args.push_back("--json");
        const TRun run = Diff(args);
        EXPECT_EQ(run.Exit, expectedExit) << run.Err;
        return json::parse(run.Out);
    }

    TempDir dir_;
};

// Exit status 0 means same and 1 means the pictures differ.
TEST_F(DiffCli, ExitStatusAndJsonTellSameChangedAndGrown) {
    const TBitmap a = MakePage(320, 900);
    TBitmap b = MakePage(320, 900);
    // The block starts at row 400, which the single region's y must report.
    FillRect(b, 60, 400, 40, 20, 220, 0, 0);
    Write(a, "a.png");
    Write(b, "b.png");
    // WithBlock makes the picture 120 rows taller: 900 + 120 = 1020.
    Write(WithBlock(a, 200, 120), "grown.png");

    const json same = DiffJson({"a.png", "a.png"}, 0);
    EXPECT_TRUE(same["same"]);
    EXPECT_EQ(same["changed_pixels"], 0);
    EXPECT_EQ(same["a"], json({{"width", 320}, {"height", 900}}));

    const json changed = DiffJson({"a.png", "b.png"}, 1);
    EXPECT_FALSE(changed["same"]);
    ASSERT_EQ(changed["regions"].size(), 1u);
    EXPECT_EQ(changed["regions"][0]["y"], 400);
    EXPECT_GT(changed["changed_ratio"].get<double>(), 0);
    EXPECT_TRUE(changed["inserted"].empty());

    const json grown = DiffJson({"a.png", "grown.png"}, 1);
    ASSERT_EQ(grown["inserted"].size(), 1u);
    EXPECT_EQ(grown["inserted"][0]["rows"], 120);
    // Inserted rows count as inserted, not as changed pixels.
    EXPECT_EQ(grown["changed_pixels"], 0);
    EXPECT_EQ(grown["b"]["height"], 1020);

    // The summary says the same for a person, in either language.
    const TRun summary = Diff({"a.png", "grown.png"});
    EXPECT_NE(summary.Out.find("120 rows inserted at row"), std::string::npos) << summary.Out;
    EXPECT_NE(summary.Out.find("The pictures differ."), std::string::npos);
    EXPECT_NE(Diff({"a.png", "grown.png"}, "zh").Out.find("插入了 120 行"), std::string::npos);
}

// The 10 × 10 block at (10,100) changes 100 pixels. That is 100 / (300 × 600) ≈ 0.00056 of the
// picture, which passes a ratio of 0.01 but fails 0.0001. When both limits are given, both must
// hold. The ignore box 5,95,20,20 covers the block, but with width 8 it covers only x 5..12,
// leaving the rest. Repeated --ignore options add up, and --threshold 1 counts no pixel.
TEST_F(DiffCli, ToleranceIgnoreAndThresholdDecideTheStatus) {
    const TBitmap a = MakePage(300, 600);
    TBitmap b = MakePage(300, 600);
    FillRect(b, 10, 100, 10, 10, 0, 160, 0); // 100 pixels
    Write(a, "a.png");
    Write(b, "b.png");
    struct Case {
        std::vector<std::string> options;
        int exit;
    };
    const Case cases[] = {
        {{}, 1},
        {{"--max-diff-pixels", "100"}, 0},
        {{"--max-diff-pixels", "99"}, 1},
        {{"--max-diff-ratio", "0.01"}, 0},
        {{"--max-diff-ratio", "0.0001"}, 1},
        {{"--max-diff-pixels", "100", "--max-diff-ratio", "0.0001"}, 1},
        {{"--ignore", "5,95,20,20"}, 0},
        {{"--ignore", "0,0,5,5", "--ignore=5,95,20,20"}, 0},
        {{"--ignore", "5,95,8,20"}, 1},
        {{"--threshold", "1"}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"a.png", "b.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const TRun run = Diff(args);
        EXPECT_EQ(run.Exit, c.exit) << ::testing::PrintToString(c.options) << run.Err;
    }
}

// A BMP is compared with a GIF. The diff picture has the full 200 × 300 size, and (52,152) lies
// inside the 8 × 8 block at (50,150).
TEST_F(DiffCli, WritesTheDiffPicture) {
    const TBitmap a = MakePage(200, 300);
    TBitmap b = MakePage(200, 300);
    FillRect(b, 50, 150, 8, 8, 0, 0, 255);
    Write(a, "a.bmp", TPictureFormat::Bmp);
    Write(b, "b.gif", TPictureFormat::Gif);
    const TRun run = Diff({"a.bmp", "b.gif", "-o", "d.png"});
    ASSERT_EQ(run.Exit, 1) << run.Err;
    const TDecoded diff = DecodePng(File("d.png"));
    ASSERT_EQ(diff.Width, 200);
    ASSERT_EQ(diff.Height, 300);
    EXPECT_EQ(diff.At(52, 152).R, 255);
    EXPECT_EQ(diff.At(52, 152).G, 0);
    EXPECT_GT(diff.At(5, 290).G, 200) << "unchanged pixels faded";
}

// The copies cut to half their size stand for truncated PNG and JPEG files. notes.png holds text.
TEST_F(DiffCli, WrongCallsAndUnreadablePicturesExitWithTwo) {
    Write(MakePage(100, 200), "a.png");
    Write(MakePage(100, 200), "a.jpg", TPictureFormat::Jpeg);
    std::filesystem::copy_file(File("a.png"), File("cut.png"));
    std::filesystem::resize_file(File("cut.png"), std::filesystem::file_size(File("cut.png")) / 2);
    std::filesystem::copy_file(File("a.jpg"), File("cut.jpg"));
    std::filesystem::resize_file(File("cut.jpg"), std::filesystem::file_size(File("cut.jpg")) / 2);
    { std::ofstream(File("notes.png")) << "hello"; }
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"a.png"}, "diff compares two pictures"},
        {{"a.png", "a.png", "a.png"}, "diff compares two pictures"},
        {{"a.png", "a.png", "--threshold", "2"}, "--threshold must be a number from 0 to 1"},
        {{"a.png", "a.png", "--ignore", "1,2,3"}, "--ignore must be X,Y,W,H"},
        {{"a.png", "a.png", "--max-diff-pixels", "-1"}, "--max-diff-pixels must be a whole number"},
        {{"a.png", "a.png", "-o", "d.tiff"}, "cannot write 'd.tiff'"},
        {{"a.png", "missing.png"}, "cannot open the picture \"missing.png\""},
        {{"cut.png", "a.png"}, "\"cut.png\" is incomplete (the file is truncated)"},
        {{"a.png", "cut.jpg"}, "\"cut.jpg\" is incomplete (the file is truncated)"},
        {{"notes.png", "a.png"}, "\"notes.png\" is not a BMP, PNG, JPEG or GIF picture"},
    };
    // Every wrong call or unreadable picture exits with 2, prints its message on standard error
    // and prints nothing on standard output.
    for (const Case& c : cases) {
        const TRun run = Diff(c.args);
        EXPECT_EQ(run.Exit, 2) << ::testing::PrintToString(c.args);
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
        EXPECT_TRUE(run.Out.empty()) << run.Out;
    }
    // The refused -o d.tiff leaves no file.
    EXPECT_FALSE(std::filesystem::exists(File("d.tiff")));
}

} // namespace
} // namespace lanternix
