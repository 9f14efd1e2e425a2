// The batch's list of pages and the names of their files: what a user's list
// and --name template turn into before anything starts.
#include "cli/BatchList.h"
#include "cli/Options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace lanternix::cli {
namespace {

// Builds a page with only its line number and address set, the two fields that ReadAddressList
// would fill; NamePages fills Name from them.
TBatchPage At(int number, const std::string& address) {
    TBatchPage page;
    page.Number = number;
    page.Address = address;
    return page;
}

TEST(BatchList, ListsSkipBlanksAndCommentsAndKeepLineNumbers) {
    std::istringstream list("# nightly\n\nhttps://example.org/\n   \n  example.com/a#top  \r\n#https://skipped/\n"
                            "docs/index.html");
    const auto pages = ReadAddressList(list);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].Number, 3);
    EXPECT_EQ(pages[0].Address, "https://example.org/");
    EXPECT_EQ(pages[1].Number, 5);
    EXPECT_EQ(pages[1].Address, "example.com/a#top"); // a '#' inside an address is no comment
    EXPECT_EQ(pages[2].Number, 7);
    EXPECT_EQ(pages[2].Address, "docs/index.html");
}

// Each case names the first of two pages. The second is numbered 100, so numbers are written three
// digits wide and page 7's {n} reads 007.
TEST(BatchList, TemplatesNameEveryPage) {
    struct Case {
        std::string address, nameTemplate, name;
    } cases[] = {
        {"https://Example.org/Docs/a?b=1", "{n}-{slug}", "007-example-org-docs-a-b-1"},
        {"https://example.org/", "{host}", "example.org"},
        {"http://user@[::1]:8080/x", "{host}/{n}", "--1/007"},
        {"example.com:81/../../etc/passwd", "{slug}", "example-com-81-etc-passwd"},
        {"/tmp/page one.html", "{host}-{slug}", "file-tmp-page-one-html"},
        {"https://ünï.example/✓", "{slug}", "n-example"},
        {"https://" + std::string(300, 'a') + ".org/", "{slug}", std::string(80, 'a')},
        {"!!!", "shot-{slug}", "shot-page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<TBatchPage> pages{At(7, c.address), At(100, "other")};
        // A template without {n} gets "-{n}" appended, and the expected name gains "-007" to
        // match. This keeps the names of the two pages apart, since a template that gives two
        // pages one name is refused, as the {host} case below shows.
        NamePages(pages, c.nameTemplate + (c.nameTemplate.find("{n}") == std::string::npos ? "-{n}" : ""));
        const std::string expected = c.name + (c.nameTemplate.find("{n}") == std::string::npos ? "-007" : "");
        EXPECT_EQ(pages[0].Name, expected);
    }
}

// Each template must make NamePages throw TUsageError with a message holding the case's text. A
// template that is accepted fails the case through ADD_FAILURE.
TEST(BatchList, TemplatesThatCannotWorkAreWrongCalls) {
    struct Case {
        std::string nameTemplate, says;
    } cases[] = {
        {"", "--name needs a template"},
        {"{n}-{title}", "not '{title}'"},
        {"{n", "not '{n'"},
        {"/tmp/{n}", "inside --out-dir"},
        {"../{n}", "inside --out-dir"},
        {"a//{n}", "inside --out-dir"},
        {"{host}", "lines 1 and 2 the same name, 'example.org': add {n}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameTemplate);
        // Both pages share the host example.org, so "{host}" alone names them alike; the message
        // names both lines.
        std::vector<TBatchPage> pages{At(1, "https://example.org/a"), At(2, "https://example.org/b")};
        try {
            NamePages(pages, c.nameTemplate);
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// Each address at each width and scale, its own options for each, named
// by {width} and {scale}; the width as given, or as the default reads.
TEST(BatchList, EveryAddressAtEverySize) {
    // The line numbers 1 and 3 leave a gap, so {n} is seen to come from Number and not from the
    // position in the vector.
    std::vector<TBatchPage> addresses{At(1, "https://example.org/a"), At(3, "https://example.org/b")};
    TCaptureOptions options;
    options.Ready.Delay = std::chrono::milliseconds(250);
    std::vector<TBatchPage> pages = PagesBySize(addresses, options, {"375", "1280", "768"}, {"1", "1.5"});
    ASSERT_EQ(pages.size(), 12u);
    NamePages(pages, "{n}-{width}@{scale}x");
    EXPECT_EQ(pages[0].Name, "1-375@1x");
    EXPECT_EQ(pages[1].Name, "1-375@1.5x");
    EXPECT_EQ(pages[3].Name, "1-1280@1.5x");
    EXPECT_EQ(pages[11].Name, "3-768@1.5x");
    EXPECT_EQ(pages[0].Options->PageWidth, 375);
    // The width 1280 is kept as the TPageWidth::Radio1280 setting with PageWidth 0, while 375 and
    // 768 become pixel widths.
    EXPECT_EQ(pages[2].Options->PageWidth, 0);
    EXPECT_EQ(pages[2].Options->Width, TPageWidth::Radio1280);
    EXPECT_EQ(pages[5].Options->PageWidth, 768);
    EXPECT_EQ(pages[5].Options->Scale, 1.5);
    EXPECT_EQ(pages[5].Options->Ready.Delay, std::chrono::milliseconds(250)); // the rest as given
    EXPECT_EQ(pages[6].Options, pages[0].Options); // one set of options for each size

    std::vector<TBatchPage> plain = PagesBySize(addresses, options, {}, {"1.25"});
    NamePages(plain, "{n}-{width}-{scale}");
    EXPECT_EQ(plain[1].Name, "3-1024-1.25");

    // The first two cases cannot tell the sizes of one line apart by name. Width 100 and scale 5
    // are refused ranges, reported under -w and --scale.
    struct Case {
        std::vector<std::string> widths, scales;
        std::string nameTemplate, says;
    } cases[] = {
        {{"375", "768"}, {}, "{n}-{slug}", "line 1 the same name, '1-example-org-a', at two sizes: add {width}"},
        {{}, {"1", "2"}, "{n}-{width}", "add {scale}"},
        {{"375", "100"}, {}, "{n}-{width}", "-w"},
        {{}, {"1", "5"}, "{n}-{scale}", "--scale"},
    };
    // PagesBySize itself may throw for a refused width or scale, so both calls sit inside the try.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        try {
            std::vector<TBatchPage> sized = PagesBySize(addresses, options, c.widths, c.scales);
            NamePages(sized, c.nameTemplate);
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace lanternix::cli
