// Page steps against a page that records what it is asked, with no
// browser: what the page's access asks of the page before the load, and
// which authentication challenges get the credentials.
#include "capture/Page.h"
#include "capture/PageAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lanternix {
namespace {

class RecordingPage : public TPage {
public:
    std::vector<std::string> asked;
    TAuthHandler authentication;

    std::string RunScript(const std::string&) override { return "null"; }
    TNetworkActivity Network() const override { return {}; }
    void SetCookie(const std::string& name, const std::string& value, const std::string& url) override {
        asked.push_back("cookie " + name + "=" + value + " for " + url);
    }
    void SetExtraHeaders(const THeaders& headers) override {
        std::string text = "headers";
        for (const auto& [name, value] : headers) text += " " + name + ": " + value + ";";
        asked.push_back(text);
    }
    void SetUserAgent(const std::string& agent) override { asked.push_back("agent " + agent); }
    void EmulateMedia(const TMediaEmulation& media) override {
        asked.push_back(std::string("media") + (media.Print ? " print" : "") + (media.Dark ? " dark" : "") +
                        (media.ReducedMotion ? " reduced-motion" : ""));
    }
    void AnswerAuthentication(TAuthHandler handler) override {
        asked.push_back("authentication");
        authentication = std::move(handler);
    }
};

TEST(PageAccessSteps, EachPartOfTheAccessIsOneOperationOfThePage) {
    TPageAccess access;
    access.Cookies = {{"session", "a1"}, {"lang", "en"}};
    access.Headers = {{"X-Test", "yes"}, {"Accept-Language", "en"}};
    access.UserAgent = "Lanternix-test";
    access.Dark = true;
    access.Print = true;
    access.User = "me";
    access.Password = "secret";
    RecordingPage page;
    OpenAccess(page, access, "http://127.0.0.1:8080/a");
    EXPECT_EQ(page.asked, (std::vector<std::string>{
                              "cookie session=a1 for http://127.0.0.1:8080/a",
                              "cookie lang=en for http://127.0.0.1:8080/a",
                              "headers X-Test: yes; Accept-Language: en;",
                              "agent Lanternix-test",
                              "media print dark",
                              "authentication",
                          }));

    RecordingPage untouched;
    OpenAccess(untouched, TPageAccess{}, "http://127.0.0.1:8080/a");
    EXPECT_TRUE(untouched.asked.empty());
}

// The credentials go to the page's own site alone, and not for ever: a
// site that keeps refusing them is refused in turn.
TEST(PageAccessSteps, OnlyThePagesOwnSiteGetsTheCredentialsAndOnlyThreeTimes) {
    TPageAccess access;
    access.User = "me";
    access.Password = "secret";
    RecordingPage page;
    OpenAccess(page, access, "https://Example.org:443/private/");
    ASSERT_TRUE(page.authentication);
    struct Case {
        TAuthChallenge challenge;
        bool answered;
    } const cases[] = {
        {{"https://example.org", false}, true},
        {{"https://example.org:443", false}, true},
        {{"https://example.org", true}, false},       // a proxy on the way
        {{"https://example.org:8443", false}, false}, // another port is another site
        {{"http://example.org", false}, false},
        {{"https://evil.test", false}, false},
        {{"https://example.org", false}, true},       // the third try
        {{"https://example.org", false}, false},      // a fourth is one too many
    };
    for (const Case& item : cases) {
        const std::optional<TCredentials> given = page.authentication(item.challenge);
        EXPECT_EQ(given.has_value(), item.answered) << item.challenge.Origin << (item.challenge.Proxy ? " (proxy)" : "");
        if (given) EXPECT_EQ(given->User + ":" + given->Password, "me:secret");
    }

    RecordingPage elsewhere; // an address without a site of its own gives no one the credentials
    OpenAccess(elsewhere, access, "file:///tmp/page.html");
    EXPECT_FALSE(elsewhere.authentication({"file://", false}));
}

// A page that cannot do what the access asks says so, rather than loading
// the page without it.
TEST(PageAccessSteps, APageThatCannotSetSomethingUpFailsWithAnError) {
    class PlainPage : public TPage {
    public:
        std::string RunScript(const std::string&) override { return "null"; }
        TNetworkActivity Network() const override { return {}; }
    } page;
    TPageAccess access;
    access.UserAgent = "Lanternix-test";
    EXPECT_THROW(OpenAccess(page, access, "http://127.0.0.1/"), EBrowserError);
}

} // namespace
} // namespace lanternix
