// The one way a file is written (FileReplacement.h), through the stream the
// writers use: what is replaced, what is followed, what is refused.
#include "ChildProcess.h"
#include "TempDir.h"

#include "raster/Errors.h"
#include "raster/Stream.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace lanternix {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::TempDir;
using testing::Tree;

// Goes through the same create-mode stream the picture writers use, and closes it explicitly,
// because the old file is replaced only at Close.
void Write(const std::string& path, const std::string& text) {
    TFileStream file(path, TFileStream::fmCreate);
    file.WriteBuffer(text.data(), text.size());
    file.Close();
}

TEST(FileReplacement, NothingChangesUntilCloseAndADroppedStreamLeavesNothing) {
    TempDir dir;
    const std::string path = dir.file("page.bmp");
    Write(path, "old");
    {
        TFileStream file(path, TFileStream::fmCreate);
        file.WriteBuffer("new bytes", 9);
        EXPECT_EQ(ReadAll(path), "old"); // a reader sees the old file meanwhile
    }
    // Leaving the scope without Close drops the new bytes: the old file stays, and nothing else is
    // left in the folder.
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_EQ(Tree(dir.path()), std::set<std::string>{"page.bmp"});
    Write(path, std::string(1 << 20, 'n')); // more than one buffer's worth
    EXPECT_EQ(ReadAll(path), std::string(1 << 20, 'n'));
    // After a write larger than a buffer, the folder still holds only page.bmp.
    EXPECT_EQ(Tree(dir.path()), std::set<std::string>{"page.bmp"});
}

TEST(FileReplacement, ALinkIsFollowedToItsFileEvenOneNotYetWritten) {
    TempDir dir;
    fs::create_directory(dir.file("real"));
    fs::create_symlink("real/picture.png", dir.file("link.png")); // dangling, relative
    // The link target does not exist yet. The first write creates real/picture.png through the
    // link and the second replaces it, while the link itself stays a link.
    Write(dir.file("link.png"), "first");
    Write(dir.file("link.png"), "second");
    EXPECT_TRUE(fs::is_symlink(dir.file("link.png")));
    EXPECT_EQ(ReadAll(dir.file("real/picture.png")), "second");
    std::set<std::string> names; // Tree() would name the link by its file
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"link.png", "real"}));
    EXPECT_EQ(Tree(dir.file("real")), std::set<std::string>{"picture.png"});
}

TEST(FileReplacement, ANewFileGetsTheUmasksModeAndAnOldOneKeepsItsOwn) {
    TempDir dir;
    // Under umask 027 the new file comes out as owner read-write and group read only; the old mask
    // is restored right after the write.
    const mode_t mask = ::umask(027);
    Write(dir.file("new.jpg"), "x");
    ::umask(mask);
    EXPECT_EQ(fs::status(dir.file("new.jpg")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ::chmod(dir.file("new.jpg").c_str(), 0604);
    // After chmod 0604, replacing the file keeps 0604 instead of applying the umask again.
    Write(dir.file("new.jpg"), "y");
    EXPECT_EQ(fs::status(dir.file("new.jpg")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

    // Root replacing a user's file gives the new one back to the user.
    if (::geteuid() != 0) return;
    // Runs only as root, and first hands the file to another owner so the replacement's owner and
    // group can be compared with it.
    ASSERT_EQ(::chown(dir.file("new.jpg").c_str(), 65534, 65534), 0);
    Write(dir.file("new.jpg"), "z");
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("new.jpg").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
}

TEST(FileReplacement, ADeviceIsWrittenInPlace) {
    if (!fs::exists("/dev/null") || !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/null or /dev/full";
    // Character devices are written in place instead of being replaced: /dev/null takes the text,
    // /dev/full throws EWriteError, and both remain devices.
    Write("/dev/null", "gone");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_THROW(Write("/dev/full", "no room"), EWriteError);
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(FileReplacement, RefusalsAreTheCreateErrorAndLeaveTheTargetAlone) {
    TempDir dir;
    fs::create_directory(dir.file("folder"));
    try {
        // A directory as the target throws EFCreateError with the path and the system's text, and
        // the directory is left as it was.
        Write(dir.file("folder"), "x");
        FAIL() << "no error";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(std::string(error.what()), "无法创建文件 \"" + dir.file("folder") + "\". Is a directory");
    }
    EXPECT_TRUE(fs::is_directory(dir.file("folder")));

    // A write-protected file in a writable folder stays protected.
    const std::string locked = dir.file("folder/locked.gif");
    Write(locked, "old");
    ::chmod(locked.c_str(), 0444);
    ::chmod(dir.file("folder").c_str(), 0777);
    testing::TChildConditions unprivileged;
    unprivileged.Unprivileged = true;
    // The write runs in an unprivileged child, because a privileged process could replace the
    // read-only file anyway; RunInChild reports what the child threw as text.
    EXPECT_EQ(testing::RunInChild([&] { Write(locked, "new"); }, unprivileged),
              "threw: 无法创建文件 \"" + locked + "\". Permission denied");
    EXPECT_EQ(ReadAll(locked), "old");
    // After the refusal the old contents stay, and no temporary file is left beside locked.gif.
    EXPECT_EQ(Tree(dir.file("folder")), std::set<std::string>{"locked.gif"});
}

} // namespace
} // namespace lanternix
