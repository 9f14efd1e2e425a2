// The batch's list of pages and the names of their files: what a user's list
// and --name template turn into before anything starts.
#include "cli/BatchList.h"
#include "cli/Options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace lanternix::cli {
namespace {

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
        std::vector<TBatchPage> pages{{7, c.address, {}}, {100, "other", {}}};
        NamePages(pages, c.nameTemplate + (c.nameTemplate.find("{n}") == std::string::npos ? "-{n}" : ""));
        const std::string expected = c.name + (c.nameTemplate.find("{n}") == std::string::npos ? "-007" : "");
        EXPECT_EQ(pages[0].Name, expected);
    }
}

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
        std::vector<TBatchPage> pages{{1, "https://example.org/a", {}}, {2, "https://example.org/b", {}}};
        try {
            NamePages(pages, c.nameTemplate);
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace lanternix::cli
