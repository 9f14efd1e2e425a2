// Reads, changes and reads back a settings file of arbitrary content.
//
// Input: SECTION 0x1F KEY 0x1F VALUE 0x1F CONTENT; CONTENT becomes the file
// (no file at all when it is empty), the others are what is written.
//
// Promises: no read or write fails on any content; what was set is what is
// read back (for names a line can hold, and values as the reader hands them
// out: one line, no enclosing blanks or quotes); setting a key changes no
// other key's value, whatever the value holds; a second key set beside it
// leaves the first alone.
#include "app/IniFile.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace lanternix;

// The file, in a folder of its own made for one input and removed after
// it (libFuzzer may end without running exit handlers).
class WorkFile {
public:
    WorkFile() {
        folder_ = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        folder_ += "/ini_file_fuzz.XXXXXX";
        if (!::mkdtemp(folder_.data())) std::abort();
        path_ = folder_ + "/setting.ini";
    }
    ~WorkFile() {
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string folder_, path_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool OneLine(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A name that a "[section]" or "key=" line can hold as it stands.
bool SectionFits(std::string_view name) {
    return OneLine(name) && Trim(name) == name && name.find(']') == std::string_view::npos;
}
bool KeyFits(std::string_view name) {
    return OneLine(name) && Trim(name) == name && name.find('=') == std::string_view::npos &&
           (name.empty() || (name.front() != '[' && name.front() != ';'));
}
// A value that reads back unchanged.
bool ValueFits(std::string_view value) {
    if (!OneLine(value) || Trim(value) != value || value.size() > TIniFile::MaxValueLength) return false;
    return value.size() < 2 || !((value.front() == '"' || value.front() == '\'') && value.back() == value.front());
}

// The section and key names that the text's lines could hold: the pairs
// whose values must survive a write of another key.
std::vector<std::pair<std::string, std::string>> Probes(std::string_view text) {
    std::set<std::string> sections, keys;
    while (!text.empty() && sections.size() + keys.size() < 12) {
        auto end = text.find_first_of("\r\n");
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.front() == '[') {
            sections.emplace(Trim(line.substr(1, line.find(']') - 1)));
        } else if (auto equals = line.find('='); equals != std::string_view::npos) {
            keys.emplace(Trim(line.substr(0, equals)));
        }
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& section : sections)
        for (const auto& key : keys) pairs.emplace_back(section, key);
    return pairs;
}

std::vector<std::string_view> Split(std::string_view input) {
    std::vector<std::string_view> parts;
    for (int i = 0; i < 3; ++i) {
        auto cut = input.find('\x1f');
        if (cut == std::string_view::npos) break;
        parts.push_back(input.substr(0, cut));
        input.remove_prefix(cut + 1);
    }
    parts.push_back(input);
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = Split(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parts.size() != 4) return 0;
    const std::string section(parts[0]), key(parts[1]), value(parts[2]);
    const std::string_view content = parts[3];

    const WorkFile work;
    const std::string& path = work.path();
    if (!content.empty()) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) std::abort();
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }

    TIniFile ini(path);
    std::string text(content);
    text += '\n';
    text += value;
    const auto probes = Probes(text);
    std::vector<std::string> before;
    for (const auto& [s, k] : probes) before.push_back(ini.ReadString(s, k, "\x01none"));

    ini.WriteString(section, key, value);
    const bool fits = SectionFits(section) && KeyFits(key);
    if (!fits) return 0; // no crash and no failure is all that is asked
    const std::string read = ini.ReadString(section, key, "\x01none");
    if (ValueFits(value)) FUZZ_CHECK(read == value);
    FUZZ_CHECK(read.size() <= TIniFile::MaxValueLength && OneLine(read));
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const auto& [s, k] = probes[i];
        if (SameName(s, section) && SameName(k, key)) continue;
        FUZZ_CHECK(ini.ReadString(s, k, "\x01none") == before[i]);
    }

    // A second key in the same section, as a number.
    const std::string other = key + "2";
    const std::int32_t number = static_cast<std::int32_t>(size * 2654435761u);
    ini.WriteInteger(section, other, number);
    FUZZ_CHECK(ini.ReadInteger(section, other, number + 1) == number);
    FUZZ_CHECK(ini.ReadString(section, key, "\x01none") == read);
    return 0;
}
