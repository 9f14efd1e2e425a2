// lanternix-cli as a user runs it: the real binary, copied into a temporary
// folder of its own so that even its "executable's folder" is a test folder,
// on small page pictures, with the outputs read back by real decoders.
#include "BmpHeaders.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "cli/Decode.h"

#include "raster/Bitmap.h"
#include "raster/Color.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using lanternix::testing::ReadAll;
using lanternix::testing::Tree;
using lanternix::TBitmap;
using lanternix::testing::TRun;
using lanternix::test::TDecoded;

namespace {


// The picture every test starts from: a red block near the top left on
// blue, in the 32-bit format the capture writes, so flips, channel swaps
// and depth changes all show.
void PaintRedOnBlue(TBitmap& page) {
    // Each pixel takes 4 bytes, stored blue, green, red, then an unused byte. The red block covers
    // x < Width/3 and y < Height/3 by integer division, so on a 47 × 33 page it is x < 15 and y <
    // 11, as the export and thumbnail checks expect.
    auto ctx = page.DrawContext();
    for (int y = 0; y < ctx.Height; ++y) {
        for (int x = 0; x < ctx.Width; ++x) {
            bool red = x < ctx.Width / 3 && y < ctx.Height / 3;
            std::uint8_t* p = ctx.Row(y) + x * 4;
            p[0] = red ? 0 : 255; // blue
            p[1] = 0;
            p[2] = red ? 255 : 0; // red
            p[3] = 0;
        }
    }
}

// Height and width are set before painting so that the draw context already has the final size.
// The page is saved to path, which tests use as wb.bmp in a working folder or as a file given to
// --from.
void WritePage(const fs::path& path, int width, int height) {
    TBitmap page;
    page.SetHeight(height);
    page.SetWidth(width);
    PaintRedOnBlue(page);
    page.SaveFile(path.string());
}

// Each test gets its own temporary root holding bin, home and work. The binary runs with root_ as
// its current folder and env_ as its whole environment, so relative names and every folder it may
// look at stay inside root_.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = temp_.path();
        fs::create_directories(root_ / "bin");
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "work");
        // The copy makes root_/bin the executable's folder. The working-folder tests place a
        // wb.bmp there and make it read-only.
        fs::copy_file(LANTERNIX_CLI_PATH, root_ / "bin" / "lanternix-cli");
        // XDG_DATA_HOME names root_/data, which is not created here. The fallback test expects the
        // binary to create data/lanternix under it. LANTERNIX_LANG pins English, so the English
        // messages below can be matched.
        env_ = {{"PATH", "/usr/bin:/bin"},
                {"HOME", (root_ / "home").string()},
                {"XDG_DATA_HOME", (root_ / "data").string()},
                {"LANG", "C.UTF-8"},
                {"LANTERNIX_LANG", "en"}}; // both languages: language_test.cpp
    }
    // The error_code overload keeps TearDown from throwing if the permissions cannot be changed.
    void TearDown() override {
        // The fallback test takes away write access; give it back so that
        // the folder can be removed.
        std::error_code ec;
        fs::permissions(root_ / "bin", fs::perms::owner_all, ec);
    }

    // Path names a file in root_, the binary's current folder, where relative output names land.
    // Work names one in root_/work.
    fs::path Path(const std::string& name) const { return root_ / name; }
    // With no name, Work gives the folder itself, as a value for --workdir.
    std::string Work(const std::string& name = "") const {
        return name.empty() ? (root_ / "work").string() : (root_ / "work" / name).string();
    }

    // Runs the binary in the test folder with only the environment given.
    TRun Run(const std::vector<std::string>& args) {
        // env_ is read at each call, so a test that edits env_ changes only the runs after the
        // edit. A user id is passed only while asNobody_ is set.
        return lanternix::testing::RunProgram((root_ / "bin" / "lanternix-cli").string(), args,
                                              {root_, env_, asNobody_ ? std::optional<uid_t>(kNobody) : std::nullopt, {}});
    }

    // The user id the binary is started as when asNobody_ is set.
    static constexpr uid_t kNobody = 65534;
    lanternix::testing::TempDir temp_;
    fs::path root_;
    bool asNobody_ = false; // run the binary as an ordinary user
    std::map<std::string, std::string> env_;
};

// ---- calls that are wrong -------------------------------------------------

TEST_F(CliTest, WrongCallsPrintUsageExitTwoAndWriteNothing) {
    // wb.bmp exists, so every failure comes from the arguments and not from a missing page. The
    // tree snapshot is compared after all cases.
    WritePage(Work("wb.bmp"), 47, 33);
    const auto before = Tree(root_);
    struct Case {
        std::vector<std::string> args;
        std::string says; // part of what standard error must hold
    };
    // Each case must exit with 2 and print both its own message and the usage line on standard
    // error.
    const std::vector<Case> cases = {
        {{}, "usage: lanternix-cli COMMAND"},
        {{"paint"}, "unknown command 'paint'"},
        {{"export", "--workdir", Work()}, "no output FILE given"},
        {{"export", "out.tif", "--workdir", Work()}, "'out.tif'"},
        {{"export", "out.jpg", "-q", "0", "--workdir", Work()}, "-q must be a whole number from 1 to 100, not '0'"},
        {{"export", "out.jpg", "-q101", "--workdir", Work()}, "from 1 to 100"},
        {{"export", "out.jpg", "--quality=8x", "--workdir", Work()}, "not '8x'"},
        {{"export", "out.bmp", "--size", "5x5", "--workdir", Work()}, "unknown option '--size'"},
        {{"export", "out.bmp", "--from"}, "--from needs a value"},
        {{"thumb", "t.bmp", "--workdir", Work()}, "--size WxH is required"},
        {{"thumb", "t.bmp", "--size", "150", "--workdir", Work()}, "not '150'"},
        {{"thumb", "t.bmp", "--size", "ax5", "--workdir", Work()}, "not 'ax5'"},
        {{"thumb", "t.bmp", "--size", "5x5", "--border", "clNoSuch", "--workdir", Work()},
         "'clNoSuch' is not a valid integer value"},
        {{"thumb", "t.jpg", "--size", "5x5", "-q", "101", "--workdir", Work()}, "from 0 to 100"},
        {{"thumb", "t.bmp", "--size", "5x5", "--lock=1", "--workdir", Work()}, "--lock takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        TRun run = Run(c.args);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_NE(run.Err.find(c.says), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("usage: lanternix-cli"), std::string::npos) << run.Err;
    }
    // No case may leave any file behind or change one, not even a partial output.
    EXPECT_EQ(Tree(root_), before);
}

// Help is asked for by flag, by the word help, and per command with --help and -h. Each goes to
// standard output with an empty standard error.
TEST_F(CliTest, HelpAndVersionGoToStandardOutputAndExitZero) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"help"}, {"export", "--help"}, {"thumb", "-h"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        TRun run = Run(args);
        EXPECT_EQ(run.Exit, 0);
        EXPECT_NE(run.Out.find("usage: lanternix-cli"), std::string::npos);
        EXPECT_TRUE(run.Err.empty());
    }
    // The top-level usage lists the thumb command, and the thumb usage documents --border COLOR.
    EXPECT_NE(Run({"--help"}).Out.find("thumb"), std::string::npos);
    EXPECT_NE(Run({"thumb", "--help"}).Out.find("--border COLOR"), std::string::npos);
    for (const char* flag : {"--version", "-V"}) {
        TRun run = Run({flag});
        EXPECT_EQ(run.Exit, 0);
        // The version line is matched exactly, trailing newline included.
        EXPECT_EQ(run.Out, "lanternix-cli 1.2\n");
        EXPECT_EQ(run.Err, "");
    }
}

// Negative sizes get their own message with exit 2, not the general usage failure.
TEST_F(CliTest, NegativeThumbnailSizeIsRefusedBeforeAnythingIsWritten) {
    WritePage(Work("wb.bmp"), 47, 33);
    const auto before = Tree(root_);
    for (const std::string size : {"-5x10", "10x-1"}) {
        TRun run = Run({"thumb", "t.bmp", "t.png", "--size", size, "--workdir", Work()});
        EXPECT_EQ(run.Exit, 2);
        EXPECT_NE(run.Err.find("The thumbnail's width and height cannot be negative"), std::string::npos) << run.Err;
    }
    // A single negative number with --lock is also refused with exit 2.
    EXPECT_EQ(Run({"thumb", "t.bmp", "--size", "-150", "--lock", "--workdir", Work()}).Exit, 2);
    EXPECT_EQ(Tree(root_), before);
}

// ---- export -----------------------------------------------------------------

TEST_F(CliTest, BmpExportIsAByteCopyOfThePagePicture) {
    // With only --workdir, the page is wb.bmp in that folder, and a BMP output must equal it byte
    // for byte.
    WritePage(Work("wb.bmp"), 47, 33);
    TRun run = Run({"export", "out.bmp", "--workdir", Work()});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_TRUE(run.Err.empty());
    EXPECT_EQ(ReadAll(Path("out.bmp")), ReadAll(Work("wb.bmp")));

    // Also after the other writers have had the same picture.
    ASSERT_EQ(Run({"export", "a.png", "b.gif", "c.jpg", "d.BMP", "--workdir", Work()}).Exit, 0);
    // The upper-case extension .BMP is still written as BMP.
    EXPECT_EQ(ReadAll(Path("d.BMP")), ReadAll(Work("wb.bmp")));
}

// --from names the page picture directly, relative to the current folder. Extensions are matched
// without regard to case, as P.JPG shows.
TEST_F(CliTest, ExportWritesEachFormatByItsExtension) {
    WritePage(Path("page.bmp"), 47, 33);
    TRun run = Run({"export", "p.png", "p.gif", "p.jpeg", "P.JPG", "--from", "page.bmp"});
    ASSERT_EQ(run.Exit, 0) << run.Err;

    // PNG and GIF are lossless, so every pixel is checked. Red must come back as R = 255, which
    // shows the blue-green-red BMP storage was reordered.
    for (const TDecoded& exact : {lanternix::test::DecodePng(Path("p.png")), lanternix::test::DecodeGif(Path("p.gif"))}) {
        ASSERT_EQ(exact.Width, 47);
        ASSERT_EQ(exact.Height, 33);
        for (int y = 0; y < 33; ++y) {
            for (int x = 0; x < 47; ++x) {
                bool red = x < 15 && y < 11;
                auto p = exact.At(x, y);
                ASSERT_EQ(p.R, red ? 255 : 0) << x << "," << y;
                ASSERT_EQ(p.G, 0);
                ASSERT_EQ(p.B, red ? 0 : 255) << x << "," << y;
            }
        }
    }
    // JPEG is lossy, so only one pixel well inside each area is checked, against loose bounds.
    for (const char* name : {"p.jpeg", "P.JPG"}) {
        TDecoded jpeg = lanternix::test::DecodeJpeg(Path(name));
        ASSERT_EQ(jpeg.Width, 47);
        ASSERT_EQ(jpeg.Height, 33);
        // (3,3) lies inside the red block (x < 15, y < 11), and (40,28) lies in the blue.
        auto red = jpeg.At(3, 3), blue = jpeg.At(40, 28);
        EXPECT_GT(red.R, 200);
        EXPECT_LT(red.B, 60);
        EXPECT_GT(blue.B, 200);
        EXPECT_LT(blue.R, 60);
    }
}

// A lower quality must give a smaller file. The default output must be byte-identical to -q 85,
// which ties the default to 85.
TEST_F(CliTest, JpegQualityOptionReachesTheEncoder) {
    WritePage(Path("page.bmp"), 47, 33);
    ASSERT_EQ(Run({"export", "low.jpg", "-q", "5", "--from", "page.bmp"}).Exit, 0);
    ASSERT_EQ(Run({"export", "default.jpg", "--from", "page.bmp"}).Exit, 0);
    ASSERT_EQ(Run({"export", "q85.jpg", "--quality", "85", "--from", "page.bmp"}).Exit, 0);
    EXPECT_LT(fs::file_size(Path("low.jpg")), fs::file_size(Path("q85.jpg")));
    EXPECT_EQ(ReadAll(Path("default.jpg")), ReadAll(Path("q85.jpg")));
}

// A missing page exits with 1, not 2. The message quotes the full path of wb.bmp in the working
// folder.
TEST_F(CliTest, MissingOrDamagedPagePictureFailsWithItsMessageAndWritesNothing) {
    TRun missing = Run({"export", "out.png", "--workdir", Work()});
    EXPECT_EQ(missing.Exit, 1);
    EXPECT_NE(missing.Err.find("Cannot open file \"" + Work("wb.bmp") + "\""), std::string::npos) << missing.Err;
    EXPECT_FALSE(fs::exists(Path("out.png")));

    // Text with a .bmp name stands for a damaged page. It must fail with the bitmap loader's
    // message and leave no thumbnail.
    std::ofstream(Path("junk.bmp")) << "this is not a bitmap";
    TRun damaged = Run({"thumb", "t.jpg", "--size", "10x10", "--from", "junk.bmp"});
    EXPECT_EQ(damaged.Exit, 1);
    EXPECT_NE(damaged.Err.find("Bitmap image is not valid"), std::string::npos) << damaged.Err;
    EXPECT_FALSE(fs::exists(Path("t.jpg")));
}

// A JPEG cannot be taller than 65500 rows: said with the size and the limit
// before the page is read, and nothing is written, the other files included.
TEST_F(CliTest, PageTooTallForJpegIsRefusedPlainlyBeforeAnyWork) {
    // Only the headers of a 1007 × 70000 BMP are written, so the refusal has to come from the
    // header size before any pixels are read. out.png is listed before out.jpg and must still not
    // be written.
    lanternix::testing::WriteBmpHeaders(Path("tall.bmp"), 1007, 70000);
    const std::string said = "Picture too large to save as JPEG: 1007 × 70000 pixels (a JPEG is at most 65500 pixels wide and high)";
    TRun page = Run({"export", "out.png", "out.jpg", "--from", "tall.bmp"});
    EXPECT_EQ(page.Exit, 1);
    EXPECT_NE(page.Err.find(said), std::string::npos) << page.Err;
    // The 2000 × 80000 box is larger than the page on both sides, so the thumbnail would be the
    // page copied at 1007 × 70000. That is why it gets the same message.
    TRun thumb = Run({"thumb", "t.png", "t.jpg", "--size", "2000x80000", "--from", "tall.bmp"});
    EXPECT_EQ(thumb.Exit, 1);
    EXPECT_NE(thumb.Err.find(said), std::string::npos) << thumb.Err;
    for (const char* name : {"out.png", "out.jpg", "t.png", "t.jpg"}) EXPECT_FALSE(fs::exists(Path(name))) << name;
}

// Output folders are not created. Writing into a missing folder exits with 1 and quotes the path
// as it was given.
TEST_F(CliTest, UnwritableOutputFailsWithTheCreateMessage) {
    WritePage(Work("wb.bmp"), 47, 33);
    TRun run = Run({"export", "no/such/folder/out.bmp", "--workdir", Work()});
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Err.find("Cannot create file \"no/such/folder/out.bmp\""), std::string::npos) << run.Err;

    TRun thumb = Run({"thumb", "no/such/folder/t.bmp", "--size", "10x10", "--workdir", Work()});
    EXPECT_EQ(thumb.Exit, 1);
    EXPECT_NE(thumb.Err.find("Cannot create file \"no/such/folder/t.bmp\""), std::string::npos) << thumb.Err;
}

// ---- thumb ------------------------------------------------------------------

TEST_F(CliTest, ThumbnailSizes) {
    // The pages are 1259 × 4000 and 780 × 150. Without --lock the thumbnail is squeezed to the
    // box. With --lock only the width counts: 4000 × 150 / 1259 = 476.56, kept as 476. A box
    // larger than the page copies it unchanged, and a capital X is accepted.
    WritePage(Path("tall.bmp"), 1259, 4000);
    WritePage(Path("short.bmp"), 780, 150);
    struct Case {
        std::vector<std::string> options;
        int width, height;
    };
    const std::vector<Case> cases = {
        {{"--size", "150x150", "--from", "tall.bmp"}, 150, 150},          // squeezed
        {{"--size", "150x9", "--lock", "--from", "tall.bmp"}, 150, 476},  // 4000 * 150 / 1259
        {{"--size", "150", "--lock", "--from", "tall.bmp"}, 150, 476},
        {{"--size", "800X600", "--from", "short.bmp"}, 780, 150},         // fits: copied
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        // Every case writes both a PNG and a BMP. The BMP must be 24-bit, although the page is
        // 32-bit.
        std::vector<std::string> args{"thumb", "t.png", "t.bmp"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--workdir", Work()});
        TRun run = Run(args);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        TDecoded png = lanternix::test::DecodePng(Path("t.png"));
        EXPECT_EQ(png.Width, c.width);
        EXPECT_EQ(png.Height, c.height);
        TBitmap bmp;
        bmp.LoadFile(Path("t.bmp").string());
        EXPECT_EQ(bmp.Width(), c.width);
        EXPECT_EQ(bmp.Height(), c.height);
        EXPECT_EQ(bmp.PixelDepth(), lanternix::Depth24);
    }
}

// The 47 × 33 page fits the 100 × 100 box, so it is not scaled. The border replaces the outermost
// ring of pixels with lime (0,255,0) and leaves the inside as painted.
TEST_F(CliTest, CopiedThumbnailKeepsThePageAndGetsTheBorder) {
    WritePage(Work("wb.bmp"), 47, 33);
    TRun run = Run({"thumb", "t.png", "t.gif", "--size", "100x100", "--border", "clLime", "--workdir", Work()});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    for (const TDecoded& t : {lanternix::test::DecodePng(Path("t.png")), lanternix::test::DecodeGif(Path("t.gif"))}) {
        ASSERT_EQ(t.Width, 47);
        ASSERT_EQ(t.Height, 33);
        for (int y = 0; y < 33; ++y) {
            for (int x = 0; x < 47; ++x) {
                auto p = t.At(x, y);
                bool ring = x == 0 || y == 0 || x == 46 || y == 32;
                bool red = x < 15 && y < 11;
                int r = ring ? 0 : red ? 255 : 0, g = ring ? 255 : 0, b = ring ? 0 : red ? 0 : 255;
                ASSERT_EQ(p.R, r) << x << "," << y;
                ASSERT_EQ(p.G, g) << x << "," << y;
                ASSERT_EQ(p.B, b) << x << "," << y;
            }
        }
    }
    // A border in "$" and hexadecimal form, as the settings file keeps it.
    ASSERT_EQ(Run({"thumb", "h.png", "--size", "100x100", "--border", "$00FF8000", "--workdir", Work()}).Exit, 0);
    // Pixel (0,0) lies on the ring, so it carries the border colour itself.
    auto corner = lanternix::test::DecodePng(Path("h.png")).At(0, 0);
    EXPECT_EQ(corner.R, 0);
    EXPECT_EQ(corner.G, 128);
    EXPECT_EQ(corner.B, 255);
}

// A 300 × 200 page into a 60 × 40 box keeps its 3:2 shape exactly. A 24-bit row of 60 pixels is
// 180 bytes, a multiple of 4, so there is no row padding. The file is 54 header bytes plus 40
// rows.
TEST_F(CliTest, BmpThumbnailGoesThroughTheWorkingThumbnailFile) {
    WritePage(Work("wb.bmp"), 300, 200);
    std::ofstream(Path("old.bmp")) << "an older file of that name";
    TRun run = Run({"thumb", "old.bmp", "again.bmp", "--size", "60x40", "--workdir", Work()});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const std::string work = ReadAll(Work("twb2.bmp"));
    ASSERT_EQ(work.size(), 54u + 180u * 40u); // 24-bit, rows of 180 bytes
    // Both BMP outputs equal twb2.bmp in the working folder, and the older old.bmp is replaced.
    EXPECT_EQ(ReadAll(Path("old.bmp")), work);
    EXPECT_EQ(ReadAll(Path("again.bmp")), work);
    // Nothing else is left beside the copies.
    EXPECT_EQ(Tree(root_).count("old.bmp"), 1u);
    // No leftover file whose name contains ".old.bmp." may remain anywhere in the tree.
    for (const auto& name : Tree(root_)) EXPECT_EQ(name.find(".old.bmp."), std::string::npos) << name;

    // Only BMP outputs touch twb2.bmp.
    fs::remove(Work("twb2.bmp"));
    // With only a JPEG output, twb2.bmp is not made again.
    ASSERT_EQ(Run({"thumb", "t.jpg", "--size", "60x40", "--workdir", Work()}).Exit, 0);
    EXPECT_FALSE(fs::exists(Work("twb2.bmp")));
}

TEST_F(CliTest, ZeroSizeFailsWithDivisionByZeroAndKeepsTheOldThumbnail) {
    WritePage(Work("wb.bmp"), 300, 200);
    std::ofstream(Work("twb2.bmp")) << "previous thumbnail";
    for (const std::vector<std::string>& size : {std::vector<std::string>{"--size", "0x150"},
                                                 {"--size", "150x0"},
                                                 {"--size", "0", "--lock"}}) {
        std::vector<std::string> args{"thumb", "t.bmp", "t.png", "--workdir", Work()};
        args.insert(args.end(), size.begin(), size.end());
        TRun run = Run(args);
        EXPECT_EQ(run.Exit, 1);
        EXPECT_EQ(run.Err, "Floating point division by zero\n");
    }
    EXPECT_EQ(ReadAll(Work("twb2.bmp")), "previous thumbnail");
    EXPECT_FALSE(fs::exists(Path("t.bmp")));
    EXPECT_FALSE(fs::exists(Path("t.png")));
}

// ---- the working folder ---------------------------------------------------

TEST_F(CliTest, WorkingFolderComesFromOptionThenEnvironmentThenExecutableFolder) {
    // The widths 10, 20 and 30 show which wb.bmp was read: the executable's folder,
    // LANTERNIX_HOME, or work.
    WritePage(Path("bin/wb.bmp"), 10, 10);
    fs::create_directories(Path("home/lh"));
    WritePage(Path("home/lh/wb.bmp"), 20, 10);
    WritePage(Work("wb.bmp"), 30, 10);

    auto widthOf = [&](const std::string& file) {
        TBitmap b;
        b.LoadFile(Path(file).string());
        return b.Width();
    };
    // With no option and no LANTERNIX_HOME, the executable's folder is used.
    ASSERT_EQ(Run({"export", "a.bmp"}).Exit, 0);
    EXPECT_EQ(widthOf("a.bmp"), 10);

    env_["LANTERNIX_HOME"] = Path("home/lh").string();
    ASSERT_EQ(Run({"export", "b.bmp"}).Exit, 0);
    EXPECT_EQ(widthOf("b.bmp"), 20);

    // --workdir wins although LANTERNIX_HOME is still set.
    ASSERT_EQ(Run({"export", "c.bmp", "--workdir", "work"}).Exit, 0); // relative to the current folder
    EXPECT_EQ(widthOf("c.bmp"), 30);

    // A working folder that does not exist yet is made for the thumbnail.
    env_["LANTERNIX_HOME"] = Path("home/new/lanternix").string();
    // --from supplies the page, so only the thumbnail work file needs the missing folder. The
    // folder is created with its parents.
    TRun run = Run({"thumb", "t.bmp", "--size", "5x5", "--from", "work/wb.bmp"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_TRUE(fs::exists(Path("home/new/lanternix/twb2.bmp")));
}

TEST_F(CliTest, WorkingFolderFallsBackToDataHomeWhenExecutableFolderIsReadOnly) {
    // The bin folder loses write access for everyone.
    WritePage(Path("page.bmp"), 47, 33);
    // Root may write anywhere, so then the program runs as nobody, which
    // may write to the test folder but not to the program's folder.
    if (::geteuid() == 0) {
        asNobody_ = true;
        // All permission bits on root_ let nobody create folders and files in it.
        fs::permissions(root_, fs::perms::all);
    }
    fs::permissions(root_ / "bin", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    TRun run = Run({"thumb", "t.bmp", "--size", "5x5", "--from", "page.bmp"});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // The thumbnail work file goes under XDG_DATA_HOME, and nothing is written beside the binary.
    EXPECT_TRUE(fs::exists(Path("data/lanternix/twb2.bmp")));
    EXPECT_FALSE(fs::exists(Path("bin/twb2.bmp")));

    // Without a data home, the one under the home folder.
    env_.erase("XDG_DATA_HOME");
    // nobody needs write access to home to create .local/share there.
    if (asNobody_) fs::permissions(root_ / "home", fs::perms::all);
    ASSERT_EQ(Run({"thumb", "u.bmp", "--size", "5x5", "--from", "page.bmp"}).Exit, 0);
    EXPECT_TRUE(fs::exists(Path("home/.local/share/lanternix/twb2.bmp")));
}

} // namespace
