// Where the working files live, and the replacing copy that turns twb2.bmp
// into the user's BMP file.
#include "TempDir.h"
#include "raster/Errors.h"
#include "raster/WorkFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using namespace lanternix;

namespace {

// Returns the whole file as bytes, or an empty string if it cannot be opened.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any earlier contents of the file.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The order of precedence is the option, then the LANTERNIX_HOME value, then the program folder if
// writable, then the data home plus "lanternix", then home plus ".local/share/lanternix". Trailing
// slashes are dropped, and a relative option is normalised against the current folder.
TEST(WorkFolderTest, ChoiceFollowsTheOrderOfPrecedence) {
    const auto writable = [](const std::string&) { return true; };
    const auto readOnly = [](const std::string&) { return false; };
    const std::string cwd = fs::current_path().string();
    struct Case {
        const char* what;
        TWorkFolderInputs inputs;
        std::string expected;
    };
    const Case cases[] = {
        {"option first", {"/opt/w/", "/lh", "/app", writable, "/data", "/home/u"}, "/opt/w"},
        {"relative option", {"w/../work", "/lh", "/app", writable, "", "/home/u"}, cwd + "/work"},
        {"then LANTERNIX_HOME", {"", "/lh", "/app", writable, "/data", "/home/u"}, "/lh"},
        {"then a writable program folder", {"", "", "/app", writable, "/data", "/home/u"}, "/app"},
        {"read-only program folder", {"", "", "/usr/bin", readOnly, "/data", "/home/u"}, "/data/lanternix"},
        {"no data home", {"", "", "/usr/bin", readOnly, "", "/home/u"}, "/home/u/.local/share/lanternix"},
        {"relative data home is ignored", {"", "", "/usr/bin", readOnly, "data", "/home/u"},
         "/home/u/.local/share/lanternix"},
        {"program folder unknown", {"", "", "", writable, "/data", "/home/u"}, "/data/lanternix"},
    };
    // The case "program folder unknown" skips the program folder even though the writable check
    // would pass.
    for (const Case& c : cases) EXPECT_EQ(ChooseWorkFolder(c.inputs), c.expected) << c.what;
}

// Each test works in a fresh temporary folder.
class WorkFilesTest : public ::testing::Test {
protected:
    lanternix::testing::TempDir temp_;
    const fs::path dir_ = temp_.path();
};

// Both missing levels, a and b, are created, and the folder is returned unchanged.
TEST_F(WorkFilesTest, ResolvedFolderIsCreatedWhenMissing) {
    const fs::path wanted = dir_ / "a" / "b";
    EXPECT_EQ(ResolveWorkFolder(wanted.string()), wanted.string());
    EXPECT_TRUE(fs::is_directory(wanted));
    // PagePictureName joins to the folder as wb.bmp.
    EXPECT_EQ(WorkFilePath(wanted.string(), PagePictureName), (wanted / "wb.bmp").string());

    WriteText(dir_ / "file", "x");
    // A plain file standing where the folder should be gives EFCreateError with the path quoted.
    try {
        ResolveWorkFolder((dir_ / "file").string());
        ADD_FAILURE() << "a file was taken for a folder";
    } catch (const EFCreateError& error) {
        EXPECT_NE(std::string(error.what()).find("无法创建文件夹 \"" + (dir_ / "file").string() + "\""),
                  std::string::npos)
            << error.what();
    }
}

// A 3-byte source replaces a 24-byte destination completely, so no tail of the old file is left.
TEST_F(WorkFilesTest, CopyReplacesTheWholeFileAndKeepsItsMode) {
    WriteText(dir_ / "twb2.bmp", "new");
    WriteText(dir_ / "out.bmp", "an older and longer file");
    ::chmod((dir_ / "out.bmp").c_str(), 0640);
    std::error_code error;
    ASSERT_TRUE(CopyWorkFile((dir_ / "twb2.bmp").string(), (dir_ / "out.bmp").string(), &error)) << error.message();
    EXPECT_EQ(ReadAll(dir_ / "out.bmp"), "new");
    // Mode 0640 survives the copy, so the destination keeps its permissions rather than taking the
    // source's.
    EXPECT_EQ(fs::status(dir_ / "out.bmp").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Only the two files remain, so no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

    // Onto itself: nothing to do, and nothing lost.
    ASSERT_TRUE(CopyWorkFile((dir_ / "out.bmp").string(), (dir_ / "." / "out.bmp").string()));
    // Copying a file onto itself through a "./" path succeeds without truncating it. The error
    // pointer may be left out.
    EXPECT_EQ(ReadAll(dir_ / "out.bmp"), "new");
}

// The link stays a link, and the new bytes go into the file it points to.
TEST_F(WorkFilesTest, CopyThroughALinkReplacesTheFileItPointsTo) {
    fs::create_directory(dir_ / "real");
    WriteText(dir_ / "real" / "target.bmp", "old");
    fs::create_symlink(dir_ / "real" / "target.bmp", dir_ / "link.bmp");
    WriteText(dir_ / "twb2.bmp", "new");
    ASSERT_TRUE(CopyWorkFile((dir_ / "twb2.bmp").string(), (dir_ / "link.bmp").string()));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.bmp"));
    EXPECT_EQ(ReadAll(dir_ / "real" / "target.bmp"), "new");
}

TEST_F(WorkFilesTest, FailedCopyTellsWhyAndLeavesNothingBehind) {
    WriteText(dir_ / "twb2.bmp", "new");
    WriteText(dir_ / "kept.bmp", "kept");
    fs::create_directory(dir_ / "folder");
    // Each case pairs a source and destination with the error code the copy must report.
    struct Case {
        std::string source, dest;
        std::errc why;
    };
    const Case cases[] = {
        {(dir_ / "none.bmp").string(), (dir_ / "kept.bmp").string(), std::errc::no_such_file_or_directory},
        {(dir_ / "twb2.bmp").string(), (dir_ / "no" / "out.bmp").string(), std::errc::no_such_file_or_directory},
        {(dir_ / "twb2.bmp").string(), (dir_ / "folder").string(), std::errc::is_a_directory},
        {(dir_ / "folder").string(), (dir_ / "kept.bmp").string(), std::errc::is_a_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.dest);
        std::error_code error;
        EXPECT_FALSE(CopyWorkFile(c.source, c.dest, &error));
        EXPECT_EQ(error, std::make_error_code(c.why)) << error.message();
    }
    // After all four failures, kept.bmp still holds its old text.
    EXPECT_EQ(ReadAll(dir_ / "kept.bmp"), "kept");
    // Only twb2.bmp, kept.bmp and folder remain, so no partial file was created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

} // namespace
