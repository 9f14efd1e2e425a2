#include "app/IniFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "raster/Color.h"
#include "raster/FileDescriptor.h"
#include "raster/Stream.h"

namespace lanternix {

namespace {
std::string CannotWrite(const std::string& path) {
    std::string text = "无法写入 ";
    text.append(path);
    return text;
}
} // namespace

EIniFileException::EIniFileException(const std::string& path) : Exception(CannotWrite(path)) {}

namespace {

// Longer lines are still copied whole by a write, but only this much of one
// is looked at; a key line this long is never a setting of ours.
constexpr std::size_t kHeadLimit = 64 * 1024;

// A carriage return counts as a blank: a line that ends in one reads the
// same whether or not a line break follows it (a write adds one after a
// last line that lacks it), and files with mixed line endings read as meant.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// What one line of the file is, judged from its first kHeadLimit bytes.
struct ParsedLine {
    enum Kind { Other, Blank, Section, Key } kind = Other;
    std::string_view name;  // section or key name
    std::string_view value; // raw value of a key line, trimmed
};

ParsedLine Parse(std::string_view head) {
    ParsedLine line;
    std::string_view text = Trim(head);
    if (text.empty()) {
        line.kind = ParsedLine::Blank;
    } else if (text.front() == '[') {
        line.kind = ParsedLine::Section;
        text.remove_prefix(1);
        auto close = text.find(']');
        line.name = Trim(close == std::string_view::npos ? text : text.substr(0, close));
    } else if (text.front() != ';') {
        auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            line.kind = ParsedLine::Key;
            line.name = Trim(text.substr(0, equals));
            line.value = Trim(text.substr(equals + 1));
        }
    }
    return line;
}

std::string CleanValue(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    value = value.substr(0, value.find('\0'));
    if (value.size() > TIniFile::MaxValueLength) {
        std::size_t cut = TIniFile::MaxValueLength;
        // Never end inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
        value = value.substr(0, cut);
    }
    return std::string(value);
}

// Reads a file line by line through a fixed buffer.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd), buffer_(64 * 1024) {}

    // The next line's first kHeadLimit bytes, without its line break, into
    // head. False at the end of the file.
    bool Next(std::string& head) {
        head.clear();
        ending_ = {};
        longLine_ = false;
        int c;
        bool any = false;
        while ((c = Get()) >= 0) {
            any = true;
            if (c == '\n') {
                ending_ = "\n";
                break;
            }
            head.push_back(static_cast<char>(c));
            if (head.size() == kHeadLimit) {
                longLine_ = true;
                break;
            }
        }
        if (!longLine_ && !head.empty() && head.back() == '\r' && !ending_.empty()) {
            head.pop_back();
            ending_ = "\r\n";
        }
        return any;
    }

    // The raw rest of a long line, line break included, appended to out (or
    // dropped when out is null) in pieces through flush.
    // Returns whether the line ended with a line break.
    template <class Flush>
    bool Rest(std::string* out, Flush&& flush) {
        if (!longLine_) {
            if (out) out->append(ending_);
            return !ending_.empty();
        }
        longLine_ = false;
        int c;
        while ((c = Get()) >= 0) {
            if (out) {
                out->push_back(static_cast<char>(c));
                if (out->size() >= buffer_.size()) flush();
            }
            if (c == '\n') return true;
        }
        return false;
    }

    std::string_view Ending() const { return ending_; }
    bool LongLine() const { return longLine_; }
    bool Failed() const { return failed_; }

private:
    int Get() {
        if (pos_ == len_) {
            if (eof_) return -1;
            ssize_t got;
            do {
                got = ::read(fd_, buffer_.data(), buffer_.size());
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                eof_ = true;
                failed_ = got < 0;
                return -1;
            }
            pos_ = 0;
            len_ = static_cast<std::size_t>(got);
        }
        return static_cast<unsigned char>(buffer_[pos_++]);
    }

    int fd_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, len_ = 0;
    bool eof_ = false, failed_ = false, longLine_ = false;
    std::string_view ending_; // "", "\n" or "\r\n"
};

int OpenForReading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            ::close(fd);
            errno = EISDIR;
            return -1;
        }
    }
    return fd;
}

// The new content of the file: the old lines with one key set, written
// through emit in pieces. The old lines go through as they are, but the
// key's own, which takes the new value; a key its section lacks goes after
// the section's last line that is not blank, and a section the file lacks
// goes at its end.
template <class Emit>
class TKeyRewrite {
public:
    TKeyRewrite(std::string_view section, std::string_view ident, std::string_view value, Emit& emit)
        : section_(section), ident_(ident), value_(value), emit_(emit) {}

    // Returns false when the old file (none when oldFd < 0) could not be read.
    bool Run(int oldFd) {
        if (oldFd >= 0 && !CopyLines(oldFd)) return false;
        if (!done_) AddKey();
        Flush();
        return true;
    }

private:
    static constexpr std::size_t kFlushSize = 64 * 1024;

    bool CopyLines(int oldFd) {
        LineReader reader(oldFd);
        std::string head;
        while (reader.Next(head)) {
            if (!newlineKnown_ && !reader.Ending().empty()) {
                newline_ = reader.Ending();
                newlineKnown_ = true;
            }
            ParsedLine line = Parse(head);
            if (inTarget_ && !done_) {
                if (TargetSectionLine(line, head, reader)) continue;
            } else if (line.kind == ParsedLine::Section && !sectionSeen_ && SameName(line.name, section_)) {
                sectionSeen_ = inTarget_ = true;
            }
            out_ += head;
            endsWithBreak_ = reader.Rest(&out_, [this] { Flush(); });
            if (out_.size() >= kFlushSize) Flush();
        }
        return !reader.Failed();
    }

    // A line of the key's section before the key is set. True when it is
    // dealt with: the key's own line, now with the new value, or a blank
    // line, held back as it may end the section. Else it is copied next,
    // after the key when it starts the next section.
    bool TargetSectionLine(const ParsedLine& line, const std::string& head, LineReader& reader) {
        if (line.kind == ParsedLine::Section) {
            PutKeyLine();
            out_ += newline_;
            PutHeldBlanks();
            done_ = true;
            inTarget_ = false;
            return false;
        }
        if (line.kind == ParsedLine::Key && SameName(line.name, ident_)) {
            PutHeldBlanks();
            PutKeyLine();
            const bool hadBreak = reader.Rest(nullptr, [this] { Flush(); });
            if (hadBreak) out_ += newline_;
            endsWithBreak_ = hadBreak;
            done_ = true;
            inTarget_ = false;
            if (out_.size() >= kFlushSize) Flush();
            return true;
        }
        if (line.kind == ParsedLine::Blank && !reader.LongLine()) {
            blanks_ += head;
            blanks_ += reader.Ending();
            endsWithBreak_ = !reader.Ending().empty();
            return true;
        }
        PutHeldBlanks();
        return false;
    }

    // The key the file did not have: at the end of its section, before the
    // blank lines held back, or in a new section at the end.
    void AddKey() {
        if (inTarget_) {
            if (!endsWithBreak_ && blanks_.empty()) out_ += newline_;
            PutKeyLine();
            out_ += newline_;
            out_ += blanks_;
        } else {
            if (!endsWithBreak_) out_ += newline_;
            out_.push_back('[');
            out_.append(section_);
            out_.push_back(']');
            out_ += newline_;
            PutKeyLine();
            out_ += newline_;
        }
    }

    void PutKeyLine() {
        out_.append(ident_);
        out_.push_back('=');
        out_.append(value_);
    }
    void PutHeldBlanks() {
        out_ += blanks_;
        blanks_.clear();
    }
    void Flush() {
        emit_(out_);
        out_.clear();
    }

    std::string_view section_, ident_, value_;
    Emit& emit_;
    std::string out_;
    std::string_view newline_ = "\n"; // the file's own, once a line shows it
    bool newlineKnown_ = false;
    bool inTarget_ = false, sectionSeen_ = false, done_ = false;
    bool endsWithBreak_ = true; // nothing written yet counts as ended
    std::string blanks_;        // blank lines of the key's section held back
};

template <class Emit>
bool Rewrite(int oldFd, std::string_view section, std::string_view ident, std::string_view value, Emit&& emit) {
    return TKeyRewrite<std::remove_reference_t<Emit>>(section, ident, value, emit).Run(oldFd);
}

} // namespace

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view def) const {
    TFileDescriptor file(OpenForReading(fileName_));
    if (file.Get() < 0) return std::string(def);
    LineReader reader(file.Get());
    std::string head;
    bool inTarget = false, sectionSeen = false;
    auto ignore = [] {};
    while (reader.Next(head)) {
        reader.Rest(nullptr, ignore);
        ParsedLine line = Parse(head);
        if (line.kind == ParsedLine::Section) {
            if (inTarget) break;
            if (!sectionSeen && SameName(line.name, section)) sectionSeen = inTarget = true;
        } else if (inTarget && line.kind == ParsedLine::Key && SameName(line.name, ident)) {
            return CleanValue(line.value);
        }
    }
    return std::string(def);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                   std::int32_t def) const {
    std::string text = ReadString(section, ident, "");
    if (auto value = TryStrToInt(text)) return *value;
    return def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
    std::string oneLine(value);
    std::replace(oneLine.begin(), oneLine.end(), '\r', ' ');
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');

    TFileDescriptor old(OpenForReading(fileName_));
    if (old.Get() < 0 && errno != ENOENT) throw EIniFileException(fileName_);
    try {
        TFileStream out(fileName_, TFileStream::fmCreate);
        if (!Rewrite(old.Get(), section, ident, oneLine,
                     [&](std::string_view piece) { out.WriteBuffer(piece.data(), piece.size()); }))
            throw EIniFileException(fileName_);
        out.Close();
    } catch (const EStreamError&) {
        throw EIniFileException(fileName_);
    }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value) {
    WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

} // namespace lanternix
