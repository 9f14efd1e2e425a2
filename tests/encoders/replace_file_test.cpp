// Every file the program writes replaces the old one only once it is whole:
// the four export formats and the working files, each written over an
// existing file on a disk that fills up part-way (a file-size limit), in a
// folder it may not write to, and to the end.
#include "encoders/PictureWriter.h"

#include "ChildProcess.h"
#include "TempDir.h"

#include "raster/Errors.h"
#include "raster/WorkFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace lanternix {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::RunInChild;
using testing::TChildConditions;
using testing::TempDir;
using testing::Tree;
using testing::WriteBytes;

// Noise compresses badly, so every format's file is far above the limit.
const TBitmap& Noise() {
    static const TBitmap picture = [] {
        TBitmap noise;
        noise.SetPixelDepth(Depth32);
        noise.SetWidth(500);
        noise.SetHeight(400);
        std::mt19937 random(7);
        for (std::int32_t y = 0; y < noise.Height(); ++y) {
            std::uint8_t* row = noise.RowAddress(y);
            for (std::int32_t i = 0; i < 4 * noise.Width(); ++i) row[i] = static_cast<std::uint8_t>(random());
        }
        return noise;
    }();
    return picture;
}

constexpr rlim_t kDiskFillsAt = 100'000;

struct TWriterCase {
    const char* Name;
    const char* FileName;
    std::function<void(const std::string& path)> Write;
    std::string WriteFailure;                                  // the message when the disk fills
    std::function<std::string(const std::string& path)> CreateFailure; // when no new file can be made
    std::vector<unsigned char> Magic;                          // how the new file starts
};

std::string CreateMessage(const std::string& path) { return "无法创建文件 \"" + path + "\". Permission denied"; }

// The thumbnail's BMP export copies twb2.bmp, which lives elsewhere.
std::string gThumbSource;

std::vector<TWriterCase> Cases() {
    auto exportAs = [](TPictureFormat format) {
        return [format](const std::string& path) { WritePicture(Noise(), format, path, 85); };
    };
    return {
        {"BMP", "out.bmp", exportAs(TPictureFormat::Bmp), "流写入错误", CreateMessage, {'B', 'M'}},
        {"JPEG", "out.jpg", exportAs(TPictureFormat::Jpeg), "流写入错误", CreateMessage, {0xFF, 0xD8}},
        {"PNG", "out.png", exportAs(TPictureFormat::Png), "Error Writing PNG File!",
         [](const std::string& path) { return "Error Opening File " + path + "!"; }, {0x89, 'P', 'N', 'G'}},
        {"GIF", "out.gif", exportAs(TPictureFormat::Gif), "流写入错误", CreateMessage, {'G', 'I', 'F'}},
        {"page picture", "wb.bmp", [](const std::string& path) { Noise().SaveFile(path); }, "流写入错误",
         CreateMessage, {'B', 'M'}},
        {"thumbnail copy", "thumb.bmp",
         [](const std::string& path) {
             std::error_code error;
             if (!CopyWorkFile(gThumbSource, path, &error)) throw std::system_error(error);
         },
         "File too large", [](const std::string&) { return std::string("Permission denied"); }, {'B', 'M'}},
    };
}

class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override {
        Noise().SaveFile(source_.file("twb2.bmp"));
        gThumbSource = source_.file("twb2.bmp");
        fs::create_directory(folder_.file("out"));
    }
    std::string Target(const TWriterCase& c) const { return folder_.file("out") + "/" + c.FileName; }
    // Only the target is in its folder: no temporary file was left.
    void ExpectOnlyTarget(const TWriterCase& c) const {
        EXPECT_EQ(Tree(folder_.file("out")), std::set<std::string>{c.FileName}) << c.Name;
    }

    const std::vector<unsigned char> old_ = std::vector<unsigned char>(5000, 0x5A);
    TempDir source_, folder_;
};

TEST_F(ReplaceFile, AWriteThatFailsPartWayLeavesTheOldFileAsItWas) {
    for (const TWriterCase& c : Cases()) {
        const std::string target = Target(c);
        WriteBytes(target, old_);
        TChildConditions fullDisk;
        fullDisk.FileSizeLimit = kDiskFillsAt;
        EXPECT_EQ(RunInChild([&] { c.Write(target); }, fullDisk), "threw: " + c.WriteFailure) << c.Name;
        EXPECT_EQ(ReadBytes(target), old_) << c.Name;
        ExpectOnlyTarget(c);
        fs::remove(target);
    }
}

TEST_F(ReplaceFile, AWholeWriteReplacesTheOldFile) {
    for (const TWriterCase& c : Cases()) {
        const std::string target = Target(c);
        WriteBytes(target, old_);
        ::chmod(target.c_str(), 0640);
        c.Write(target);
        const auto bytes = ReadBytes(target);
        ASSERT_GT(bytes.size(), kDiskFillsAt) << c.Name;
        EXPECT_TRUE(std::equal(c.Magic.begin(), c.Magic.end(), bytes.begin())) << c.Name;
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << c.Name;
        ExpectOnlyTarget(c);
        fs::remove(target);
    }
}

TEST_F(ReplaceFile, AReadOnlyFolderGivesTheCreateErrorAndLeavesTheFileAlone) {
    const std::string folder = folder_.file("out");
    for (const TWriterCase& c : Cases()) {
        const std::string target = Target(c);
        WriteBytes(target, old_);
        // The file itself may be written to, its folder may not: a new file
        // cannot be made beside it. Root is refused nothing, so the write
        // runs as nobody, for whom the folder is read-only.
        ::chmod(target.c_str(), 0666);
        ::chmod(folder.c_str(), 0555);
        TChildConditions readOnly;
        readOnly.Unprivileged = true;
        EXPECT_EQ(RunInChild([&] { c.Write(target); }, readOnly), "threw: " + c.CreateFailure(target)) << c.Name;
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(ReadBytes(target), old_) << c.Name;
        ExpectOnlyTarget(c);
        fs::remove(target);
    }
}

// A JPEG cannot be taller than 65500 rows: the writer says so, with the
// size, before any work, and nothing is written.
TEST_F(ReplaceFile, AJpegTooTallForTheFormatIsRefusedPlainlyAndWritesNothing) {
    TBitmap tall;
    tall.SetWidth(1007);
    tall.SetHeight(70000);
    const std::string target = folder_.file("out") + "/tall.jpg";
    try {
        WritePicture(tall, TPictureFormat::Jpeg, target, 85);
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "图像过大, 无法保存为 JPEG: 1007 × 70000 像素 (JPEG 的宽度和高度最多 65500 像素)");
    }
    EXPECT_TRUE(Tree(folder_.file("out")).empty());
}

} // namespace
} // namespace lanternix
