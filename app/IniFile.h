// TIniFile: a settings file of "[section]" lines and "key=value" lines, read
// and written the way the classic profile functions treat it.
//
// - Section and key names are found regardless of ASCII letter case; only
//   the first section of a name counts, and the first key of a name in it.
// - A value is trimmed of blanks (spaces, tabs, carriage returns), loses one pair of enclosing quotes, stops
//   at a NUL byte and is read up to 2047 bytes.
// - A write replaces the key's line in place, or adds the key after the last
//   non-blank line of its section, creating the section at the end of the
//   file and the file itself when they are missing. Every other line keeps
//   its bytes.
//
// Nothing is cached: each call opens the file, scans it line by line and
// closes it, so a huge or binary file costs time but never more memory than
// one bounded line. A write replaces the file only once it is whole
// (raster/FileReplacement.h), so a failure never leaves half a file.
#pragma once

#include "raster/Errors.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lanternix {

// "无法写入 %s" with the file's path.
class EIniFileException : public Exception {
public:
    explicit EIniFileException(const std::string& path);
};

class TIniFile {
public:
    static constexpr std::size_t MaxValueLength = 2047;

    explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
    const std::string& FileName() const { return fileName_; }

    // A missing file, section or key, or an unreadable file, gives def.
    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view def) const;
    // A whole number with an optional sign, or hexadecimal after "$" or
    // "0x"; anything else gives def.
    std::int32_t ReadInteger(std::string_view section, std::string_view ident,
                             std::int32_t def) const;
    // Any whole number other than 0 is true.
    bool ReadBool(std::string_view section, std::string_view ident, bool def) const;

    // Throws EIniFileException when the file cannot be written. Line breaks
    // in the value are written as blanks: a value is one line and must not
    // be able to add keys of its own.
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view ident, bool value);

private:
    std::string fileName_;
};

} // namespace lanternix
