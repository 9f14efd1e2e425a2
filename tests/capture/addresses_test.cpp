// The two addresses a capture is given, typed once at the edge: a page's,
// worked out once and then kept whatever becomes of the file system, and a
// browser's, whose token no message shows.
#include "capture/PageAddress.h"
#include "capture/devtools/BrowserAddress.h"
#include "capture/devtools/BrowserError.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace lanternix {
namespace {

using testing::TempDir;

TEST(PageAddress, IsWorkedOutOnceFromWhatWasTyped) {
    TempDir dir;
    testing::WriteBytes(dir.file("page.html"), {'<', 'p', '>'});
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const TPageAddress address("  page.html ");
    // The file going away later changes nothing: the address was made when
    // it was typed, and a copy is the same address.
    std::filesystem::remove(dir.file("page.html"));
    const TPageAddress copy = address;
    const TPageAddress typedNow("page.html");
    std::filesystem::current_path(previous);
    EXPECT_EQ(copy.Text(), "file://" + (dir.path() / "page.html").string());
    EXPECT_EQ(typedNow.Text(), "http://page.html");
}

TEST(PageAddress, BlanksAreNoAddress) {
    EXPECT_TRUE(TPageAddress().Empty());
    EXPECT_TRUE(TPageAddress(" \t").Empty());
    EXPECT_THROW(TPageAddress::Checked(" \t"), std::invalid_argument);
    EXPECT_EQ(TPageAddress::Checked("example.org").Text(), "http://example.org");
}

TEST(BrowserAddress, ParsedOnceAndShownMasked) {
    struct Case {
        const char* given;
        bool webDriver, webSocket;
        const char* host;
        const char* port;
        const char* shown;
    } cases[] = {
        {"ws://pool:3000/?token=KEY", false, true, "pool", "3000", "ws://pool:3000/?token=***"},
        {"wss://pool/x?a=1&token=KEY#f", false, true, "pool", "443", "wss://pool/x?a=1&token=***#f"},
        {"http://127.0.0.1:9222", false, false, "127.0.0.1", "9222", "http://127.0.0.1:9222"},
        {"webdriver+https://[::1]:4444/wd?token=KEY", true, false, "::1", "4444",
         "webdriver+https://[::1]:4444/wd?token=***"},
        {"ws://host/?mytoken=keep", false, true, "host", "80", "ws://host/?mytoken=keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const TBrowserAddress address = TBrowserAddress::Parse(c.given);
        EXPECT_EQ(address.WebDriver(), c.webDriver);
        EXPECT_EQ(address.Endpoint().WebSocket, c.webSocket);
        EXPECT_EQ(address.Endpoint().Host, c.host);
        EXPECT_EQ(address.Endpoint().Port, c.port);
        EXPECT_EQ(address.Secret(), c.given); // what the connection needs, whole
        EXPECT_EQ(address.Display(), c.shown);
    }
}

TEST(BrowserAddress, AWrongAddressIsNamedMasked) {
    for (const std::string given : {"ftp://pool/?token=KEY", "ws://?token=KEY", "ws://pool:0/?token=KEY",
                                    "pool:3000/?token=KEY"}) {
        SCOPED_TRACE(given);
        try {
            TBrowserAddress::Parse(given);
            ADD_FAILURE() << "accepted";
        } catch (const EBrowserError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.find("KEY"), std::string::npos) << message;
            EXPECT_NE(message.find("token=***"), std::string::npos) << message;
        }
    }
}

} // namespace
} // namespace lanternix
