/*
 * Turns colours to and from text and resolves system colours to plain RGB. ColorToString and
 * IdentToColor search one shared name table, one by value and one by name. StringToColor tries a
 * name first and falls back to TryStrToInt, which reads decimal, "$" hex and "0x" hex. ColorToRGB
 * marks a system colour by the top bit and looks its low byte up in the classic scheme table.
 */
#include "raster/Color.h"

#include "raster/Errors.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace lanternix {
namespace {

struct ColorName {
    const char* name;
    TColor value;
};

// Both lookups stop at the first match, so where two entries share a value, the earlier name is
// the one ColorToString gives.
constexpr std::array<ColorName, 52> kColorNames{{
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clScrollBar", SystemColor(0)},
    {"clBackground", SystemColor(1)},
    {"clActiveCaption", SystemColor(2)},
    {"clInactiveCaption", SystemColor(3)},
    {"clMenu", SystemColor(4)},
    {"clWindow", clWindow},
    {"clWindowFrame", SystemColor(6)},
    {"clMenuText", SystemColor(7)},
    {"clWindowText", clWindowText},
    {"clCaptionText", SystemColor(9)},
    {"clActiveBorder", SystemColor(10)},
    {"clInactiveBorder", SystemColor(11)},
    {"clAppWorkSpace", SystemColor(12)},
    {"clHighlight", SystemColor(13)},
    {"clHighlightText", SystemColor(14)},
    {"clBtnFace", SystemColor(15)},
    {"clBtnShadow", SystemColor(16)},
    {"clGrayText", SystemColor(17)},
    {"clBtnText", SystemColor(18)},
    {"clInactiveCaptionText", SystemColor(19)},
    {"clBtnHighlight", SystemColor(20)},
    {"cl3DDkShadow", SystemColor(21)},
    {"cl3DLight", SystemColor(22)},
    {"clInfoText", SystemColor(23)},
    {"clInfoBk", SystemColor(24)},
    {"clHotLight", SystemColor(26)},
    {"clGradientActiveCaption", SystemColor(27)},
    {"clGradientInactiveCaption", SystemColor(28)},
    {"clMenuHighlight", SystemColor(29)},
    {"clMenuBar", SystemColor(30)},
    {"clNone", clNone},
    {"clDefault", clDefault},
}};

// The classic desktop scheme, indexed by system colour number.
constexpr std::array<TColor, 31> kSystemColors{{
    RGBColor(192, 192, 192), // 0 scroll bar
    RGBColor(0, 128, 128),   // 1 desktop background
    RGBColor(0, 0, 128),     // 2 active caption
    RGBColor(128, 128, 128), // 3 inactive caption
    RGBColor(192, 192, 192), // 4 menu
    RGBColor(255, 255, 255), // 5 window
    RGBColor(0, 0, 0),       // 6 window frame
    RGBColor(0, 0, 0),       // 7 menu text
    RGBColor(0, 0, 0),       // 8 window text
    RGBColor(255, 255, 255), // 9 caption text
    RGBColor(192, 192, 192), // 10 active border
    RGBColor(192, 192, 192), // 11 inactive border
    RGBColor(128, 128, 128), // 12 application workspace
    RGBColor(0, 0, 128),     // 13 highlight
    RGBColor(255, 255, 255), // 14 highlight text
    RGBColor(192, 192, 192), // 15 button face
    RGBColor(128, 128, 128), // 16 button shadow
    RGBColor(128, 128, 128), // 17 grey text
    RGBColor(0, 0, 0),       // 18 button text
    RGBColor(192, 192, 192), // 19 inactive caption text
    RGBColor(255, 255, 255), // 20 button highlight
    RGBColor(0, 0, 0),       // 21 3-D dark shadow
    RGBColor(223, 223, 223), // 22 3-D light
    RGBColor(0, 0, 0),       // 23 tooltip text
    RGBColor(255, 255, 225), // 24 tooltip background
    RGBColor(0, 0, 0),       // 25 (unused slot)
    RGBColor(0, 0, 255),     // 26 hot-tracked item
    RGBColor(16, 132, 208),  // 27 active caption gradient
    RGBColor(181, 181, 181), // 28 inactive caption gradient
    RGBColor(49, 106, 197),  // 29 menu highlight
    RGBColor(192, 192, 192), // 30 menu bar
}};

// Compares byte by byte with each byte lower-cased, so "CLRED" equals "clRed". A length mismatch
// fails before any byte is read.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Gives -1 for anything but 0-9, a-f and A-F, which TryStrToInt takes as a failed parse.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// With the top bit set, only the low byte counts: 0x80000005 gives index 5, white. Indexes 31 to
// 255 give black. Any other colour loses its top byte.
TColor ColorToRGB(TColor color) {
    if (color & 0x80000000u) {
        unsigned index = color & 0xFF;
        return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
    }
    return color & 0xFFFFFF;
}

// Unnamed colours come out as "$" and eight upper-case hex digits, so 0x123456 gives "$00123456".
// StringToColor reads that back through the hex path.
std::string ColorToString(TColor color) {
    for (const auto& entry : kColorNames) {
        if (entry.value == color) return entry.name;
    }
    char text[16];
    std::snprintf(text, sizeof text, "$%08X", static_cast<unsigned>(color));
    return text;
}

// Case-insensitive, through SameText.
std::optional<TColor> IdentToColor(std::string_view name) {
    for (const auto& entry : kColorNames) {
        if (SameText(entry.name, name)) return entry.value;
    }
    return std::nullopt;
}

// Only leading spaces are skipped. Every character after the sign and prefix must be a digit, so a
// trailing space fails.
std::optional<std::int32_t> TryStrToInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it fails.
    if (i >= text.size()) return std::nullopt;

    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        // Checked after each digit, so value never passes 32 bits and the 64-bit arithmetic cannot
        // overflow.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    // Hex keeps the bit pattern: "$FFFFFFFF" gives -1. A minus sign negates modulo 2^32, so "-$1"
    // also gives -1.
    if (hex) {
        auto bits = static_cast<std::uint32_t>(value);
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    if (negative) {
        // 2147483648 is allowed only when negative, where it gives INT32_MIN.
        if (value > 0x80000000ull) return std::nullopt;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
    }
    // Positive decimal stops at 2147483647. Larger values need hex.
    if (value > 0x7FFFFFFFull) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Any text TryStrToInt refuses becomes an EConvertError naming that text.
std::int32_t StrToIntOrThrow(std::string_view text) {
    if (auto value = TryStrToInt(text)) return *value;
    throw EConvertError(InvalidIntegerMessage(std::string(text)));
}

// Names come first, so an identifier is never parsed as a number. A parsed integer keeps its bits
// as the colour, so "-1" gives 0xFFFFFFFF.
TColor StringToColor(std::string_view text) {
    if (auto named = IdentToColor(text)) return *named;
    return static_cast<TColor>(StrToIntOrThrow(text));
}

} // namespace lanternix
