// The window with the real browser on local pages: the command-line start,
// the loading state and the results, Start by the Enter key, a capture that
// fails, later captures (also inside the preview's modal loop), a browser
// that cannot be started, and the settings that answer consent popups and
// leave ads out.
#include "AppTest.h"
#include "AppWindows.h"

#include "app/AdvControls.h"
#include "app/Animate.h"
#include "app/MainUnit.h"
#include "app/PageView.h"
#include "app/PrevUnit.h"

#include "capture/LocalServer.h"
#include "capture/Stripes.h"
#include "capture/PageCapture.h"

#include "raster/Bitmap.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace lanternix {
namespace {

using testing::CountColour;
using testing::ErrorCatcher;
using testing::Find;
using testing::TempDir;
using testing::WorkHome;

// Upper bound in milliseconds for every wait on a browser load; qWaitFor returns false when it
// runs out, which makes the ASSERTs fail instead of hanging.
constexpr int kLoadMs = 60000;

// The windows, with what the capture flow asks of them.
struct Windows : testing::Windows {
    using testing::Windows::Windows;
    QString text(const char* name) { return get<QLabel>(name)->text(); }

    // All five conditions must hold at once. The address panel and the loading panel are up, the
    // results panel is hidden, and both Start and the address box are disabled.
    bool Loading() {
        return shown("StartPanel1") && shown("DownloadPanel") && !shown("StartPanel2") &&
               !get<QWidget>("StartButton")->isEnabled() && !get<QWidget>("UrlEdit")->isEnabled();
    }
    // Keeps the event loop running while it polls until the results panel appears, so the capture
    // can proceed meanwhile.
    bool WaitForResults() { return QTest::qWaitFor([&] { return shown("StartPanel2"); }, kLoadMs); }
};

QString WritePage(const TempDir& dir, const char* name, const std::string& html) {
    // The temporary stream is flushed and closed at the end of this statement, before the URL is
    // built and handed to the browser.
    std::ofstream(dir.file(name), std::ios::binary) << html;
    return QUrl::fromLocalFile(QString::fromStdString(dir.file(name))).toString();
}

// A zero-margin page holding one coloured div of the given height; extra goes into the head. In
// the expectations below each picture is 45 rows taller than its block (3000 becomes 3045, 500
// becomes 545), and 1007 wide by default.
std::string Block(int height, const char* colour, const std::string& extra = "") {
    return "<!DOCTYPE html><html><head><meta charset='utf-8'>" + extra + "</head><body style='margin:0'>"
           "<div style='height:" + std::to_string(height) + "px;background:" + colour + "'></div></body></html>";
}

class CaptureFlowTest : public ::testing::Test {
protected:
    // Members are built in this order. The working folder is set before any window reads
    // setting.ini, and the error sink is installed before the window exists.
    WorkHome home;
    TempDir site;
    ErrorCatcher errors;
};

TEST_F(CaptureFlowTest, ACommandLineAddressIsCapturedAtOnce) {
    const QString page = WritePage(site, "tall.html", Block(3000, "#fc0"));
    // A remembered address is written first, so the test can show that the command-line address
    // both loads and replaces it.
    std::ofstream(home.file("setting.ini")) << "[form]\nurl=file:///remembered.html\n";
    // Only the first argument is used as the address; the second must not affect anything.
    Windows w({page, QStringLiteral("ignored")});

    // The address panel stays, locked, with the loading panel up.
    EXPECT_EQ(w.get<QLineEdit>("UrlEdit")->text(), page);
    EXPECT_EQ(w.text("UrlLabel"), page);
    EXPECT_TRUE(w.Loading());
    // The about panel comes and goes without touching the load.
    w.clickPicture("AdvPicture6");
    EXPECT_TRUE(w.shown("AboutPanel"));
    EXPECT_TRUE(w.Loading());
    w.clickPicture("AdvPicture4");
    EXPECT_FALSE(w.shown("AboutPanel"));

    // On failure the collected error-box messages are printed, joined by '|'.
    ASSERT_TRUE(w.WaitForResults()) << errors.messages.join(u'|').toStdString();
    EXPECT_FALSE(w.shown("StartPanel1"));
    EXPECT_FALSE(w.shown("DownloadPanel"));
    EXPECT_FALSE(w.get<QWidget>("StartButton")->isEnabled());
    EXPECT_EQ(w.text("PicSizeLabel"), QStringLiteral("1007x3045"));
    EXPECT_EQ(w.text("ImageKBSize").toStdString(), KBSizeLabel(fs::file_size(home.file("wb.bmp"))));
    std::int32_t width = 0, height = 0;
    TBitmap::ReadBmpSize(home.file("wb.bmp"), width, height);
    EXPECT_EQ(width, 1007);
    EXPECT_EQ(height, 3045);
    // The thumbnail on the results panel is 200x200 here, whatever the page's shape.
    EXPECT_EQ(w.get<TAdvPicture>("TumbImage")->Picture().size(), QSize(200, 200));
    TBitmap picture;
    picture.LoadFile(home.file("wb.bmp"));
    // (500, 1500) lies inside the 3000-row block, so it must have the block's #fc0 colour.
    EXPECT_EQ(picture.GetPixel(500, 1500), RGBColor(0xff, 0xcc, 0x00));
    // The about panel over the results leaves them as they are.
    w.clickPicture("AdvPicture6");
    EXPECT_TRUE(w.shown("AboutPanel"));
    w.clickPicture("AdvPicture4");
    EXPECT_FALSE(w.shown("AboutPanel"));
    EXPECT_TRUE(w.shown("StartPanel2"));
    EXPECT_FALSE(w.get<QWidget>("StartButton")->isEnabled());

    // Start new page, then Enter in the address box presses Start.
    w.click("suiButton7");
    EXPECT_TRUE(w.shown("StartPanel1"));
    EXPECT_TRUE(w.get<QWidget>("StartButton")->isEnabled());
    const QString second = WritePage(site, "short.html", Block(500, "#36c"));
    w.get<QLineEdit>("UrlEdit")->setText(second);
    // The 1280 choice widens the capture: the result below is 1259 wide, not 1007.
    w.get<QRadioButton>("radio1280")->setChecked(true);
    QTest::keyClick(w.get<QWidget>("UrlEdit"), Qt::Key_Return);
    EXPECT_TRUE(w.Loading());
    ASSERT_TRUE(w.WaitForResults());
    EXPECT_EQ(w.text("PicSizeLabel"), QStringLiteral("1259x545"));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'|').toStdString();

    // The address of the command line replaces the remembered one.
    w.form.close();
    std::ifstream in(home.file("setting.ini"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[form]\nurl=" + second.toStdString() + "\n");
}

TEST_F(CaptureFlowTest, WithoutAnArgumentNothingIsLoaded) {
    Windows w;
    // After 200 ms without an argument, no browser object has been created at all.
    QTest::qWait(200);
    EXPECT_EQ(w.form.EmbeddedWB1()->Browser(), nullptr);
    EXPECT_FALSE(w.shown("DownloadPanel"));
    EXPECT_TRUE(w.get<QWidget>("StartButton")->isEnabled());
}

TEST_F(CaptureFlowTest, ACaptureThatFailsLeavesTheWindowLoading) {
    // An SVG document has no body to measure.
    std::ofstream(site.file("drawing.svg"))
        << "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'><rect width='50' height='50'/></svg>";
    const QString page = QUrl::fromLocalFile(QString::fromStdString(site.file("drawing.svg"))).toString();
    Windows w({page});
    // Waiting for the document-complete signal proves the SVG really loaded, so the checks below
    // test the capture's reaction to it rather than a slow load.
    QSignalSpy completions(w.form.EmbeddedWB1(), &TPageView::DocumentComplete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions.count() > 0; }, kLoadMs));
    // Gives any capture that would follow the completion time to run before the window state is
    // checked.
    QTest::qWait(300);
    EXPECT_TRUE(w.Loading());
    EXPECT_FALSE(fs::exists(home.file("wb.bmp")));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'|').toStdString();
}

TEST_F(CaptureFlowTest, LaterCapturesReplaceTheResultsEvenDuringAPreview) {
    const QString second = WritePage(site, "second.html", Block(800, "#3a3"));
    const QString first =
        WritePage(site, "first.html",
                  Block(1200, "#c33", "<script>setTimeout(function(){location.href='second.html'},2500)</script>"));
    Windows w({first});
    ASSERT_TRUE(w.WaitForResults());
    EXPECT_EQ(w.text("PicSizeLabel"), QStringLiteral("1007x1245"));
    w.click("suiButton9"); // the thumbnail panel stays in front of a later capture

    bool replacedDuringPreview = false;
    // The zero-delay timer fires inside the modal loop that ShowPicture runs. It waits there for
    // the redirected capture's size of 1007x845, then closes the preview, which lets ShowPicture
    // return.
    QTimer::singleShot(0, [&] {
        replacedDuringPreview =
            QTest::qWaitFor([&] { return w.text("PicSizeLabel") == QStringLiteral("1007x845"); }, kLoadMs);
        w.preview.close();
    });
    w.preview.ShowPicture(QString::fromStdString(home.file("wb.bmp")));
    EXPECT_TRUE(replacedDuringPreview);
    EXPECT_TRUE(w.shown("StartPanel3"));
    // isVisibleTo checks the results panel against the form alone, whatever the thumbnail panel in
    // front of it does.
    EXPECT_TRUE(w.get<QWidget>("StartPanel2")->isVisibleTo(&w.form));
    TBitmap picture;
    picture.LoadFile(home.file("wb.bmp"));
    // Green at (10, 10) shows wb.bmp now holds the second page, not the first page's red.
    EXPECT_EQ(picture.GetPixel(10, 10), RGBColor(0x33, 0xaa, 0x33));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'|').toStdString();
}

TEST_F(CaptureFlowTest, TheLoadingAnimationRunsWhileThePageSettles) {
    // After its load the page asks for more, which the server answers
    // 2.5 s later; only then does the page turn blue.
    testing::LocalServer server;
    // The 2500 ms delay holds back the only thing that turns the page blue.
    server.Serve("/more", {.ContentType = "text/plain", .Body = "more", .Delay = std::chrono::milliseconds(2500)});
    server.Serve("/page", {.Body = "<!DOCTYPE html><html><body style='margin:0;background:#ff0000'>"
                                   "<div style='height:600px'></div><script>addEventListener('load', () => "
                                   "fetch('/more').then(() => document.body.style.background = '#0000ff'));"
                                   "</script></body></html>"});
    Windows w({QString::fromStdString(server.Url("/page"))});
    auto* animation = w.get<TAnimate>("Animate1");
    std::set<int> frames;
    QTimer sampler;
    // Every 20 ms, while the window is still loading, the current frame is recorded; more than
    // three distinct frames means the animation kept moving during the wait.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (w.Loading()) frames.insert(animation->CurrentFrame());
    });
    sampler.start(20);
    ASSERT_TRUE(w.WaitForResults()) << errors.messages.join(u'|').toStdString();
    sampler.stop();
    EXPECT_GT(frames.size(), 3u) << "the animation stood still";
    TBitmap picture;
    picture.LoadFile(home.file("wb.bmp"));
    // Blue rather than red proves the capture waited for the delayed fetch to finish.
    EXPECT_EQ(picture.GetPixel(10, 10), RGBColor(0x00, 0x00, 0xff));
    EXPECT_EQ(w.text("PicSizeLabel"), QStringLiteral("1007x645"));
}

std::string ReadFilterFixture(const std::string& name) {
    // A missing fixture reads as an empty string rather than an error.
    std::ifstream in(std::string(LANTERNIX_FIXTURES_DIR) + "/filters/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CaptureFlowTest, TheSettingsRejectConsentPopupsAndLeaveAdsOut) {
    // The consent fixture's banner is red, "accept" turns its blocks green;
    // the ads fixture's ad image is orange. The ads page is served from
    // elsewhere in the loopback range: EasyList leaves 127.0.0.1 alone.
    testing::LocalServer server;
    server.Serve("/consent.html", {.Body = ReadFilterFixture("consent.html")});
    testing::LocalServer ads("127.0.0.2");
    ads.Serve("/ads.html", {.Body = ReadFilterFixture("ads.html")});
    ads.Serve("/ads/banners/leaderboard.svg",
              {.ContentType = "image/svg+xml", .Body = "<svg xmlns='http://www.w3.org/2000/svg' width='728' height='90'>"
                                                       "<rect width='100%' height='100%' fill='rgb(255,136,0)'/></svg>"});
    // Both filter settings are switched on through setting.ini before the window reads it.
    std::ofstream(home.file("setting.ini")) << "[form]\nRejectConsent=1\nBlockAds=1\n";
    Windows w({QString::fromStdString(server.Url("/consent.html"))});
    ASSERT_TRUE(w.WaitForResults()) << errors.messages.join(u'|').toStdString();
    TBitmap picture;
    picture.LoadFile(home.file("wb.bmp"));
    EXPECT_EQ(CountColour(picture, RGBColor(204, 0, 0)), 0) << "the banner is still there";
    EXPECT_EQ(CountColour(picture, RGBColor(0, 204, 0)), 0) << "accept was pressed";
    // The blue count must be exactly 4 × 400 × 1007 = 1,611,200 pixels.
    EXPECT_EQ(CountColour(picture, RGBColor(0, 0, 204)), 4 * 400 * 1007);

    w.click("suiButton7");
    w.get<QLineEdit>("UrlEdit")->setText(QString::fromStdString(ads.Url("/ads.html")));
    QTest::keyClick(w.get<QWidget>("UrlEdit"), Qt::Key_Return);
    ASSERT_TRUE(w.WaitForResults()) << errors.messages.join(u'|').toStdString();
    picture.LoadFile(home.file("wb.bmp"));
    EXPECT_EQ(CountColour(picture, RGBColor(255, 136, 0)), 0) << "the ad image is there";
    EXPECT_EQ(CountColour(picture, RGBColor(204, 0, 204)), 0) << "the ad slot is there";
    // 3 × 300 × 1007 = 906,300 blue pixels.
    EXPECT_EQ(CountColour(picture, RGBColor(0, 0, 204)), 3 * 300 * 1007);
    // The banner image must not merely be hidden: no request for it may reach the ads server at
    // all.
    for (const std::string& request : ads.Requests())
        EXPECT_EQ(request.find("/ads/banners/"), std::string::npos) << request;
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'|').toStdString();
}

TEST_F(CaptureFlowTest, APageThatNeverLoadsEndsInAnErrorBoxAtTheTimeLimit) {
    // The script loops forever, so the page never finishes loading.
    const QString busy = WritePage(site, "busy.html", "<!DOCTYPE html><html><body><script>while (true) {}</script>");
    Windows w(QStringList{});
    // Lowering the time limit to 2 s makes the test end in seconds; the message must then name the
    // 2-second limit and the address.
    w.form.EmbeddedWB1()->SetTimeLimit(std::chrono::seconds(2));
    w.get<QLineEdit>("UrlEdit")->setText(busy);
    w.click("StartButton");
    EXPECT_TRUE(w.Loading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.messages.isEmpty(); }, kLoadMs));
    EXPECT_TRUE(errors.messages[0].contains(QStringLiteral("2 秒"))) << errors.messages[0].toStdString();
    EXPECT_TRUE(errors.messages[0].contains(busy)) << errors.messages[0].toStdString();
    // Back on the address panel, ready for another address.
    EXPECT_FALSE(w.shown("DownloadPanel"));
    EXPECT_TRUE(w.shown("StartPanel1"));
    EXPECT_TRUE(w.get<QWidget>("StartButton")->isEnabled());
    EXPECT_TRUE(w.get<QWidget>("UrlEdit")->isEnabled());
    EXPECT_FALSE(fs::exists(home.file("wb.bmp")));
}

TEST_F(CaptureFlowTest, ABrowserThatCannotStartIsReportedAndTheWindowStaysLoading) {
    ::setenv("LANTERNIX_BROWSER", site.file("no-such-browser").c_str(), 1);
    Windows w({QStringLiteral("file:///nowhere.html")});
    ::unsetenv("LANTERNIX_BROWSER");
    // Exactly one message; the window still shows the loading state afterwards.
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages[0].contains(QStringLiteral("no-such-browser"))) << errors.messages[0].toStdString();
    EXPECT_TRUE(w.Loading());
}

} // namespace
} // namespace lanternix
