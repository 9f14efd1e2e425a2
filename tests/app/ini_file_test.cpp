// TIniFile against real files: what the classic profile functions make of
// a settings file, and what a write leaves behind.
#include "app/IniFile.h"

#include "ChildProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using lanternix::EIniFileException;
using lanternix::TIniFile;
using lanternix::testing::TempDir;

namespace {

// Writes the text in binary mode and truncates any earlier file. No newline translation happens,
// so CR, NUL and high bytes reach the disk exactly as the cases spell them.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Returns the file's raw bytes as a string, so write results compare byte for byte, CRs and NULs
// included.
std::string ReadText(const std::string& path) {
    auto bytes = lanternix::testing::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

// In a read case, an expected value of "-" means the default handed to ReadString came back, which
// keeps a missing key apart from the empty-value case.
struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::string expected;
};

// Every case overwrites the same setting.ini and opens a fresh TIniFile on it, so no case sees
// another's file; SCOPED_TRACE names the failing case.
TEST(IniFileRead, FindsValuesAsTheProfileFunctionsDo) {
    // The NUL case builds its string with an explicit length of 17 (6 for "[form]", 1 newline, 4
    // for "url=", "ab", the NUL, "cd" and a newline); a plain literal would end at the NUL, and
    // "cd" would never reach the file.
    const ReadCase cases[] = {
        {"plain", "[form]\nurl=http://a/\n", "form", "url", "http://a/"},
        {"names ignore letter case", "[FORM]\nURL=x\n", "Form", "uRl", "x"},
        {"blanks around names and values", "  [ form ]  \n  url  =  x y  \n", "form", "url", "x y"},
        {"one pair of quotes is dropped", "[form]\nurl=\"  quoted  \"\n", "form", "url", "  quoted  "},
        {"single quotes too", "[form]\nurl='q'\n", "form", "url", "q"},
        {"unmatched quote stays", "[form]\nurl=\"q\n", "form", "url", "\"q"},
        {"CRLF lines", "[form]\r\nurl=x\r\nThumbW=5\r\n", "form", "url", "x"},
        {"key in another section", "[other]\nurl=no\n[form]\nurl=yes\n", "form", "url", "yes"},
        {"first key of a name wins", "[form]\nurl=1\nurl=2\n", "form", "url", "1"},
        {"only the first section of a name counts", "[form]\na=1\n[form]\nurl=late\n", "form", "url", "-"},
        {"key after the section ends", "[form]\n[next]\nurl=x\n", "form", "url", "-"},
        {"key before any section", "url=x\n[form]\n", "form", "url", "-"},
        {"comment line", "[form]\n;url=x\n", "form", "url", "-"},
        {"empty value is a value", "[form]\nurl=\n", "form", "url", ""},
        {"value with equals signs", "[form]\nurl=a=b=c\n", "form", "url", "a=b=c"},
        {"value stops at NUL", std::string("[form]\nurl=ab\0cd\n", 17), "form", "url", "ab"},
        {"no line break at the end", "[form]\nurl=last", "form", "url", "last"},
        {"section without closing bracket", "[form\nurl=x\n", "form", "url", "x"},
        {"missing section", "[other]\nurl=x\n", "form", "url", "-"},
        {"stray carriage returns count as blanks", "[form]\r\r\nurl=x\r", "form", "url", "x"},
        {"binary noise around the key", std::string("\xff\xfe\x01\n[form]\n\x80\x81=\x82\nurl=ok\n"), "form",
         "url", "ok"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(dir.file("setting.ini"), c.file);
        // The default "-" marks every case where the lookup finds nothing.
        EXPECT_EQ(TIniFile(dir.file("setting.ini")).ReadString(c.section, c.key, "-"), c.expected);
    }
}

TEST(IniFileRead, ValuesAreCutAt2047Bytes) {
    TempDir dir;
    // The 5000-byte value is far past the read limit, so only the cut is tested.
    WriteText(dir.file("s.ini"), "[form]\nurl=" + std::string(5000, 'a') + "\n");
    EXPECT_EQ(TIniFile(dir.file("s.ini")).ReadString("form", "url", ""), std::string(2047, 'a'));
    // Never in the middle of a character: 2047 falls inside the 683rd "中".
    std::string wide;
    // Each "中" is three UTF-8 bytes, so the value is 3000 bytes. 2047 = 682 * 3 + 1, so a cut that
    // drops the partial character returns 2046 bytes.
    for (int i = 0; i < 1000; ++i) wide += "中";
    WriteText(dir.file("s.ini"), "[form]\nurl=" + wide + "\n");
    EXPECT_EQ(TIniFile(dir.file("s.ini")).ReadString("form", "url", "").size(), 682u * 3);
}

TEST(IniFileRead, MissingOrUnreadableFilesGiveTheDefault) {
    TempDir dir;
    // A missing file gives the default without throwing.
    EXPECT_EQ(TIniFile(dir.file("none.ini")).ReadString("form", "url", "def"), "def");
    fs::create_directory(dir.file("folder.ini"));
    // A directory named like the file cannot be read as one and also gives the default.
    EXPECT_EQ(TIniFile(dir.file("folder.ini")).ReadString("form", "url", "def"), "def");
}

// As the cases show, ReadInteger takes a sign and the "$", "0x" or "0X" hex prefixes, so "$96" =
// 0x96 = 150. Trailing junk, a bare prefix or a value past 32 bits gives the default 85.
// "$FFFFFFFF" comes back as its 32-bit pattern, -1.
TEST(IniFileRead, WholeNumbersAndFlags) {
    struct Case {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"150", 150}, {"-7", -7}, {"+7", 7}, {"$96", 150}, {"0x96", 150}, {"0X96", 150},
        {"abc", 85}, {"", 85}, {"12abc", 85}, {"0x", 85}, {"99999999999", 85}, {"$FFFFFFFF", -1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(dir.file("s.ini"), std::string("[form]\njpgQual=") + c.text + "\n");
        EXPECT_EQ(TIniFile(dir.file("s.ini")).ReadInteger("form", "jpgQual", 85), c.expected);
    }
    // ReadBool is true for any nonzero number, including 2 and -1, and false for 0; "x" is not a
    // number and yields the default, false.
    for (auto [text, expected] : {std::pair{"1", true}, {"0", false}, {"2", true}, {"-1", true}, {"x", false}}) {
        WriteText(dir.file("s.ini"), std::string("[form]\nBorder=") + text + "\n");
        EXPECT_EQ(TIniFile(dir.file("s.ini")).ReadBool("form", "Border", false), expected) << text;
    }
}

// An empty "before" means the file is absent when the write starts; "after" is the exact byte
// content expected.
struct WriteCase {
    const char* name;
    std::string before;
    const char* key;
    const char* value;
    std::string after;
};

TEST(IniFileWrite, ReplacesInPlaceOrAddsAtTheEndOfTheSection) {
    const WriteCase cases[] = {
        {"new file", "", "url", "x", "[form]\nurl=x\n"},
        {"replace in place", "; keep\n[form]\nThumbW=1\nurl=old\nThumbH=2\n", "url", "new",
         "; keep\n[form]\nThumbW=1\nurl=new\nThumbH=2\n"},
        {"replace ignores letter case", "[FORM]\nURL=old\n", "url", "new", "[FORM]\nurl=new\n"},
        {"add after the last line of the section, before its blank lines",
         "[form]\nThumbW=1\n\n\n[other]\na=b\n", "url", "x", "[form]\nThumbW=1\nurl=x\n\n\n[other]\na=b\n"},
        {"add at the end of the last section", "[form]\nThumbW=1", "url", "x", "[form]\nThumbW=1\nurl=x\n"},
        {"new section at the end", "[other]\na=b", "url", "x", "[other]\na=b\n[form]\nurl=x\n"},
        {"keeps CRLF lines", "[form]\r\nurl=old\r\nb=c\r\n", "url", "new", "[form]\r\nurl=new\r\nb=c\r\n"},
        {"adds with the file's line breaks", "[form]\r\nb=c\r\n", "url", "x", "[form]\r\nb=c\r\nurl=x\r\n"},
        {"only the first section of a name", "[form]\na=1\n[form]\nurl=old\n", "url", "x",
         "[form]\na=1\nurl=x\n[form]\nurl=old\n"},
        {"line breaks in a value cannot add keys", "[form]\n", "url", "a\nThumbW=1\r\n",
         "[form]\nurl=a ThumbW=1  \n"},
        {"binary bytes elsewhere survive", std::string("\x00\xff\n[form]\nurl=1\n", 16), "url", "2",
         std::string("\x00\xff\n[form]\nurl=2\n", 16)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("setting.ini");
        // fs::remove returns false rather than throwing when no file exists, so every case starts
        // clean.
        fs::remove(path);
        if (!c.before.empty()) WriteText(path, c.before);
        // The temporary TIniFile is destroyed before the file is read back.
        TIniFile(path).WriteString("form", c.key, c.value);
        // In the line-break case, each CR and LF of the value becomes a space ("a\nThumbW=1\r\n"
        // turns into "a ThumbW=1  "), so the file still holds one key.
        EXPECT_EQ(ReadText(path), c.after);
    }
    // No temporary file is left beside the settings.
    int files = 0;
    // Counts every directory entry; only setting.ini may be there, so any file left over by the
    // write makes the count 2.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1);
}

// The line break a write adds after a last line that lacks one must not
// change what that line says, even when it ends in a carriage return.
TEST(IniFileWrite, AddingAfterALastLineWithoutABreakKeepsItsValue) {
    TempDir dir;
    const std::string path = dir.file("setting.ini");
    // Each last line has no final LF; the second and third end in one or two bare CRs, which a
    // read treats as blanks.
    for (const char* last : {"ThumbW=150", "ThumbW=150\r", "ThumbW=150\r\r"}) {
        SCOPED_TRACE(testing::PrintToString(last));
        WriteText(path, std::string("[thumb]\n") + last);
        TIniFile ini(path);
        // The same object writes and then reads, so the read sees what the write left on disk.
        ini.WriteString("form", "url", "x");
        EXPECT_EQ(ini.ReadString("thumb", "ThumbW", "-"), "150");
        EXPECT_EQ(ini.ReadString("form", "url", "-"), "x");
    }
}

TEST(IniFileWrite, LongLinesAreCopiedWhole) {
    TempDir dir;
    const std::string path = dir.file("s.ini");
    // 3 << 20 is 3,145,728 bytes, far beyond the 2047-byte read limit. Long lines must be copied
    // as bytes, not through the value buffer; the last one even lacks a newline.
    const std::string huge(3 << 20, 'z');
    WriteText(path, "[form]\nnote=" + huge + "\nurl=old\n[x]\n" + huge);
    TIniFile(path).WriteString("form", "url", "new");
    EXPECT_EQ(ReadText(path), "[form]\nnote=" + huge + "\nurl=new\n[x]\n" + huge);
}

TEST(IniFileWrite, WritesThroughALinkAndKeepsTheMode) {
    TempDir dir;
    const std::string real = dir.file("real.ini"), link = dir.file("setting.ini");
    WriteText(real, "[form]\nurl=old\n");
    ::chmod(real.c_str(), 0600);
    // The write goes through the link: the link must stay a symlink, and the target gets the new
    // text.
    fs::create_symlink(real, link);
    TIniFile(link).WriteString("form", "url", "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadText(real), "[form]\nurl=new\n");
    // Mode 0600 must survive, meaning owner read and write only.
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(IniFileWrite, FailureSaysWhichFileAndLeavesItAsItWas) {
    // An effective uid of 0 ignores permission bits, so the locked-folder setup below would not
    // fail; a path whose parent is a regular file fails for any user.
    if (::geteuid() == 0) {
        // Root writes anywhere; a path through a regular file fails for all.
        TempDir dir;
        WriteText(dir.file("plain"), "x");
        const std::string path = dir.file("plain") + "/setting.ini";
        try {
            TIniFile(path).WriteString("form", "url", "x");
            FAIL() << "no error";
        } catch (const EIniFileException& e) {
            // The message is the fixed prefix followed by the path exactly as it was passed in.
            EXPECT_EQ(std::string(e.what()), "无法写入 " + path);
        }
        return;
    }
    TempDir dir;
    fs::create_directory(dir.file("locked"));
    const std::string path = dir.file("locked") + "/setting.ini";
    WriteText(path, "[form]\nurl=old\n");
    ::chmod(path.c_str(), 0444);
    ::chmod(dir.file("locked").c_str(), 0555);
    // Both the file (0444) and its folder (0555) are read-only, so the write must throw and the
    // old content must stay.
    EXPECT_THROW(TIniFile(path).WriteString("form", "url", "new"), EIniFileException);
    EXPECT_EQ(ReadText(path), "[form]\nurl=old\n");
    ::chmod(dir.file("locked").c_str(), 0755);
}

TEST(IniFileWrite, ADiskThatFillsPartWayLeavesTheOldSettings) {
    TempDir dir;
    const std::string path = dir.file("setting.ini");
    const std::string old = "[form]\nnote=" + std::string(300'000, 'z') + "\nurl=old\n";
    WriteText(path, old);
    // The child process runs with a 100,000-byte file size limit. The settings file is over
    // 300,000 bytes, so rewriting it must fail part way; RunInChild reports the exception as
    // "threw: " plus its message.
    lanternix::testing::TChildConditions fullDisk;
    fullDisk.FileSizeLimit = 100'000;
    EXPECT_EQ(lanternix::testing::RunInChild([&] { TIniFile(path).WriteString("form", "url", "new"); }, fullDisk),
              "threw: 无法写入 " + path);
    EXPECT_EQ(ReadText(path), old);
    // Tree lists every entry under the folder; any partly written temporary file would show up
    // here.
    EXPECT_EQ(lanternix::testing::Tree(dir.path()), std::set<std::string>{"setting.ini"});
}

// The file is never rewritten in place: a write that failed half way would
// lose the settings that were there.
TEST(IniFileWrite, AReadOnlyFolderRefusesTheWriteEvenForAWritableFile) {
    TempDir dir;
    fs::create_directory(dir.file("locked"));
    const std::string path = dir.file("locked") + "/setting.ini";
    WriteText(path, "[form]\nurl=old\n");
    ::chmod(path.c_str(), 0666);
    ::chmod(dir.file("locked").c_str(), 0555);
    // The child drops privileges, so the folder's mode applies even when the tests run as root.
    lanternix::testing::TChildConditions unprivileged; // root is refused nothing
    unprivileged.Unprivileged = true;
    EXPECT_EQ(lanternix::testing::RunInChild([&] { TIniFile(path).WriteString("form", "url", "new"); }, unprivileged),
              "threw: 无法写入 " + path);
    ::chmod(dir.file("locked").c_str(), 0755);
    // The folder is made writable again first, so the read and the TempDir cleanup are not
    // blocked.
    EXPECT_EQ(ReadText(path), "[form]\nurl=old\n");
    // Tree gives paths relative to the folder; only the folder and the untouched file may appear.
    EXPECT_EQ(lanternix::testing::Tree(dir.path()), (std::set<std::string>{"locked", "locked/setting.ini"}));
}

} // namespace
