/*
 * Tests colour text and colour resolution. ColorToString and StringToColor must turn each listed
 * colour into its name or hexadecimal text and back again. TryStrToInt accepts decimal and
 * hexadecimal whole numbers within the int32 range, and ColorToRGB resolves system colours to RGB.
 */
#include "raster/Color.h"
#include "raster/Errors.h"

#include <gtest/gtest.h>

namespace lanternix {
namespace {

TEST(ColorText, NamesAndHexadecimalBothWays) {
    struct Case {
        TColor color;
        const char* text;
    } cases[] = {
        {clBlack, "clBlack"},         {clRed, "clRed"},
        {0xF0CAA6, "clSkyBlue"},      {clNone, "clNone"},
        {clDefault, "clDefault"},     {SystemColor(15), "clBtnFace"},
        {SystemColor(30), "clMenuBar"}, {RGBColor(0, 128, 255), "$00FF8000"},
        {SystemColor(25), "$FF000019"},
    };
    // A colour with no name prints as $ and eight hex digits, high byte first: RGBColor(0,128,255)
    // is $00FF8000, so red is the low byte, and system colour 25 puts FF in the high byte.
    for (const Case& c : cases) {
        EXPECT_EQ(ColorToString(c.color), c.text);
        EXPECT_EQ(StringToColor(c.text), c.color) << c.text;
    }
    // Names match without regard to case, and plain decimal text is read as a number, so 255 is
    // red.
    EXPECT_EQ(StringToColor("ClBlack"), clBlack);
    EXPECT_EQ(StringToColor("CLWHITE"), clWhite);
    EXPECT_EQ(StringToColor("255"), clRed);
}

TEST(ColorText, WholeNumberForms) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"150", 150},     {"-12", -12},         {"+7", 7},      {"$FF", 255},  {"0x1f", 31},
        {"0X10", 16},     {"-$10", -16},        {"$FFFFFFFF", -1}, {"2147483647", 2147483647},
        {"2147483648", std::nullopt}, {"-2147483648", INT32_MIN}, {"", std::nullopt},
        {"0x", std::nullopt},      {"12a", std::nullopt}, {"$", std::nullopt}, {"1 2", std::nullopt},
    };
    // $FFFFFFFF wraps to -1, while 2147483648 is one past the int32 range and gives no value.
    for (const Case& c : cases) EXPECT_EQ(TryStrToInt(c.text), c.value) << "'" << c.text << "'";
}

TEST(ColorText, TextThatIsNeitherNameNorNumberFails) {
    try {
        // Empty text is neither a name nor a number and throws EConvertError, and an unknown name
        // such as clPink fails the same way.
        StringToColor("");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'' 不是一个有效的整数值");
    }
    EXPECT_THROW(StringToColor("clPink"), EConvertError);
}

TEST(ColorResolve, SystemColoursUseTheClassicScheme) {
    EXPECT_EQ(ColorToRGB(clBtnFace), RGBColor(192, 192, 192));
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clHighlight), RGBColor(0, 0, 128));
    EXPECT_EQ(ColorToRGB(RGBColor(1, 2, 3)), RGBColor(1, 2, 3));
}

} // namespace
} // namespace lanternix
