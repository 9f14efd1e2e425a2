// Consent popups answered and ads left out, on the pages of
// tests/fixtures/filters served from 127.0.0.1: each page captured with the
// option and without it, the pictures read for the colours of the banner,
// the ads and the page's own blocks.
#include "capture/CaptureRequest.h"
#include "LocalServer.h"
#include "Stripes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace lanternix {
namespace {

using testing::CountColour;

const TColor kBlock = RGBColor(0, 0, 204);    // the page's own blocks
const TColor kAccepted = RGBColor(0, 204, 0); // the blocks once "accept" was pressed
const TColor kBanner = RGBColor(204, 0, 0);   // the consent banner
const TColor kAdImage = RGBColor(255, 136, 0); // the ad image
const TColor kAdBox = RGBColor(204, 0, 204);   // the box in the ad slot

std::string ReadFixture(const std::string& name) {
    const char* root = std::getenv("LANTERNIX_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/tests/fixtures/filters/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PageFilters : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        browser_ = new std::shared_ptr<TBrowserSource>(TBrowserSource::Shared(true));
        server_ = new testing::LocalServer();
        server_->Serve("/consent.html", {.Body = ReadFixture("consent.html")});
        server_->Serve("/plain.html", {.Body = "<!DOCTYPE html><body style='margin:0'>"
                                               "<div style='height:900px;background:rgb(0,0,204)'></div>"});
        // EasyList turns its generic hiding off on 127.0.0.1 and localhost,
        // a developer's own machine; the ads page is served from elsewhere
        // in the loopback range.
        ads_ = new testing::LocalServer("127.0.0.2");
        ads_->Serve("/ads.html", {.Body = ReadFixture("ads.html")});
        ads_->Serve("/ads/banners/leaderboard.svg",
                    {.ContentType = "image/svg+xml",
                     .Body = "<svg xmlns='http://www.w3.org/2000/svg' width='728' height='90'>"
                             "<rect width='100%' height='100%' fill='rgb(255,136,0)'/></svg>"});
    }
    static void TearDownTestSuite() {
        delete ads_;
        delete server_;
        delete browser_;
    }

    struct TFilters {
        bool RejectConsent = false;
        bool BlockAds = false;
    };
    static TCaptured Capture(const std::string& address, TFilters filters) {
        TCaptureOptions options;
        options.Timeout = std::chrono::seconds(60);
        options.RejectConsent = filters.RejectConsent;
        options.BlockAds = filters.BlockAds;
        TCaptureTarget target;
        target.Address = TPageAddress(address);
        target.Browser = *browser_;
        TCaptured captured = CaptureOnce(options, target);
        captured.View.reset();
        return captured;
    }

    static int AdImageRequests() {
        int count = 0;
        for (const std::string& request : ads_->Requests()) count += request.find("/ads/banners/") != std::string::npos;
        return count;
    }

    static std::shared_ptr<TBrowserSource>* browser_;
    static testing::LocalServer* server_;
    static testing::LocalServer* ads_;
};

std::shared_ptr<TBrowserSource>* PageFilters::browser_ = nullptr;
testing::LocalServer* PageFilters::server_ = nullptr;
testing::LocalServer* PageFilters::ads_ = nullptr;

TEST_F(PageFilters, AConsentBannerIsLeftAsItIsWithoutTheOption) {
    const TCaptured captured = Capture(server_->Url("/consent.html"), {});
    EXPECT_FALSE(captured.Consent);
    EXPECT_GT(CountColour(captured.Picture, kBanner), 1000 * 100);
    EXPECT_EQ(CountColour(captured.Picture, kAccepted), 0);
}

TEST_F(PageFilters, AConsentBannerIsAnsweredWithRejectAndGoes) {
    const TCaptured captured = Capture(server_->Url("/consent.html"), {.RejectConsent = true});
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
    const TCaptured plain = Capture(server_->Url("/plain.html"), {});
    const TCaptured answered = Capture(server_->Url("/plain.html"), {.RejectConsent = true});
    ASSERT_TRUE(answered.Consent);
    EXPECT_EQ(answered.Consent->Kind, TConsentOutcome::TKind::NoPopup);
    EXPECT_EQ(ConsentNote(*answered.Consent), "no consent popup found");
    ASSERT_EQ(answered.Picture.Width(), plain.Picture.Width());
    ASSERT_EQ(answered.Picture.Height(), plain.Picture.Height());
    EXPECT_EQ(CountColour(answered.Picture, kBlock), 900 * 1007);
    EXPECT_EQ(CountColour(plain.Picture, kBlock), 900 * 1007);
}

TEST_F(PageFilters, AdsAreLeftAsTheyAreWithoutTheOption) {
    const TCaptured captured = Capture(ads_->Url("/ads.html"), {});
    EXPECT_FALSE(captured.Ads);
    EXPECT_EQ(CountColour(captured.Picture, kAdImage), 728 * 90);
    EXPECT_EQ(CountColour(captured.Picture, kAdBox), 250 * 1007);
    EXPECT_GT(AdImageRequests(), 0);
}

TEST_F(PageFilters, AdsAreBlockedAndHiddenByEasyList) {
    const int asked = AdImageRequests();
    const TCaptured captured = Capture(ads_->Url("/ads.html"), {.BlockAds = true});
    ASSERT_TRUE(captured.Ads);
    EXPECT_EQ(captured.Ads->Blocked, 1);
    EXPECT_EQ(captured.Ads->Hidden, 1);
    EXPECT_EQ(AdFilterNote(*captured.Ads), "ads: requests blocked 1, elements hidden 1");
    // The image was never asked for, and the slot takes no room: the page's
    // three blocks are whole, with the image's room between the first two.
    EXPECT_EQ(AdImageRequests(), asked);
    EXPECT_EQ(CountColour(captured.Picture, kAdImage), 0);
    EXPECT_EQ(CountColour(captured.Picture, kAdBox), 0);
    EXPECT_EQ(CountColour(captured.Picture, kBlock), 3 * 300 * 1007);
    EXPECT_EQ(captured.Picture.Height(), 3 * 300 + 2 * 20 + 90 + 20 + 45);
}

TEST_F(PageFilters, BothFiltersTogetherLeaveAPageWithNeitherAsItIs) {
    const TCaptured plain = Capture(server_->Url("/plain.html"), {});
    const TCaptured filtered = Capture(server_->Url("/plain.html"), {.RejectConsent = true, .BlockAds = true});
    ASSERT_TRUE(filtered.Consent && filtered.Ads);
    EXPECT_EQ(filtered.Consent->Kind, TConsentOutcome::TKind::NoPopup);
    EXPECT_EQ(filtered.Ads->Blocked, 0);
    EXPECT_EQ(filtered.Ads->Hidden, 0);
    ASSERT_EQ(filtered.Picture.Height(), plain.Picture.Height());
    EXPECT_EQ(CountColour(filtered.Picture, kBlock), CountColour(plain.Picture, kBlock));
}

} // namespace
} // namespace lanternix
