// TColor: red + green * 256 + blue * 65536 for a plain colour, 0xFF000000 + n
// for system colour n, plus the two special values clNone and clDefault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanternix {

using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

inline constexpr TColor SystemColor(int n) { return 0xFF000000u + static_cast<TColor>(n); }
inline constexpr TColor clWindow = SystemColor(5);
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clBtnFace = SystemColor(15);
inline constexpr TColor clHighlight = SystemColor(13);

inline constexpr TColor RGBColor(int r, int g, int b) {
    return static_cast<TColor>(r & 0xFF) | static_cast<TColor>(g & 0xFF) << 8 |
           static_cast<TColor>(b & 0xFF) << 16;
}
inline constexpr int RedOf(TColor c) { return c & 0xFF; }
inline constexpr int GreenOf(TColor c) { return (c >> 8) & 0xFF; }
inline constexpr int BlueOf(TColor c) { return (c >> 16) & 0xFF; }

// The plain colour a value paints with: system colours (top bit set) come
// from a fixed table of the classic desktop defaults, since there is no
// desktop theme to ask; anything else keeps its low three bytes.
TColor ColorToRGB(TColor color);

// The colour's name ("clRed", "clBtnFace") if it has one, otherwise "$"
// and eight upper-case hexadecimal digits.
std::string ColorToString(TColor color);

// A name of the table (letter case ignored) or a whole number as
// StrToIntOrThrow reads it. Throws EConvertError
// "'text' 不是一个有效的整数值" for anything else.
TColor StringToColor(std::string_view text);
std::optional<TColor> IdentToColor(std::string_view name);

// Whole numbers as the settings file writes them: an optional sign, then
// decimal digits, or hexadecimal after "$" or "0x"/"0X". Hexadecimal takes
// the full 32 bits (so "$FF000005" is a system colour); decimal must fit a
// signed 32-bit integer.
std::optional<std::int32_t> TryStrToInt(std::string_view text);
std::int32_t StrToIntOrThrow(std::string_view text);

} // namespace lanternix
