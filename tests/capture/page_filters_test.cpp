// Consent popups answered and ads left out, on the pages of
// tests/fixtures/filters served from 127.0.0.1: each page captured with the
// option and without it, the pictures read for the colours of the banner,
// the ads and the page's own blocks.
#include "capture/CaptureRequest.h"
#include "LocalServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace lanternix {
namespace {

const TColor kBlock = RGBColor(0, 0, 204);    // the page's own blocks
const TColor kAccepted = RGBColor(0, 204, 0); // the blocks once "accept" was pressed
const TColor kBanner = RGBColor(204, 0, 0);   // the consent banner

std::string ReadFixture(const std::string& name) {
    const char* root = std::getenv("LANTERNIX_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/tests/fixtures/filters/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::int64_t CountColour(const TBitmap& picture, TColor colour) {
    std::int64_t count = 0;
    for (std::int32_t y = 0; y < picture.Height(); ++y)
        for (std::int32_t x = 0; x < picture.Width(); ++x) count += picture.GetPixel(x, y) == colour;
    return count;
}

class PageFilters : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        browser_ = new std::shared_ptr<TBrowserSource>(TBrowserSource::Shared(true));
        server_ = new testing::LocalServer();
        server_->Serve("/consent.html", {.Body = ReadFixture("consent.html")});
        server_->Serve("/plain.html", {.Body = "<!DOCTYPE html><body style='margin:0'>"
                                               "<div style='height:900px;background:rgb(0,0,204)'></div>"});
    }
    static void TearDownTestSuite() {
        delete server_;
        delete browser_;
    }

    static TCaptured Capture(const std::string& path, bool rejectConsent) {
        TCaptureOptions options;
        options.Timeout = std::chrono::seconds(60);
        options.RejectConsent = rejectConsent;
        TCaptureTarget target;
        target.Address = server_->Url(path);
        target.Browser = *browser_;
        TCaptured captured = CaptureOnce(options, target);
        captured.View.reset();
        return captured;
    }

    static std::shared_ptr<TBrowserSource>* browser_;
    static testing::LocalServer* server_;
};

std::shared_ptr<TBrowserSource>* PageFilters::browser_ = nullptr;
testing::LocalServer* PageFilters::server_ = nullptr;

TEST_F(PageFilters, AConsentBannerIsLeftAsItIsWithoutTheOption) {
    const TCaptured captured = Capture("/consent.html", false);
    EXPECT_FALSE(captured.Consent);
    EXPECT_GT(CountColour(captured.Picture, kBanner), 1000 * 100);
    EXPECT_EQ(CountColour(captured.Picture, kAccepted), 0);
}

TEST_F(PageFilters, AConsentBannerIsAnsweredWithRejectAndGoes) {
    const TCaptured captured = Capture("/consent.html", true);
    ASSERT_TRUE(captured.Consent);
    EXPECT_EQ(captured.Consent->Kind, TConsentOutcome::TKind::Rejected) << ConsentNote(*captured.Consent);
    EXPECT_EQ(captured.Consent->Platform, "Onetrust");
    EXPECT_EQ(ConsentNote(*captured.Consent), "consent popup of Onetrust: rejected");
    // The banner and its dark veil are gone; "accept" was never pressed.
    EXPECT_EQ(CountColour(captured.Picture, kBanner), 0);
    EXPECT_EQ(CountColour(captured.Picture, kAccepted), 0);
    EXPECT_EQ(CountColour(captured.Picture, kBlock), 4 * 400 * 1007);
}

TEST_F(PageFilters, APageWithoutAConsentPopupIsTheSameWithTheOption) {
    const TCaptured plain = Capture("/plain.html", false);
    const TCaptured answered = Capture("/plain.html", true);
    ASSERT_TRUE(answered.Consent);
    EXPECT_EQ(answered.Consent->Kind, TConsentOutcome::TKind::NoPopup);
    EXPECT_EQ(ConsentNote(*answered.Consent), "no consent popup found");
    ASSERT_EQ(answered.Picture.Width(), plain.Picture.Width());
    ASSERT_EQ(answered.Picture.Height(), plain.Picture.Height());
    EXPECT_EQ(CountColour(answered.Picture, kBlock), 900 * 1007);
    EXPECT_EQ(CountColour(plain.Picture, kBlock), 900 * 1007);
}

} // namespace
} // namespace lanternix
