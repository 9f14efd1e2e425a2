// The capture on the real headless Chromium, on pages the tests write into
// their own folder or serve from 127.0.0.1. One browser serves every test
// here; the tests that end or replace a browser are in
// browser_lifetime_test.cpp.
#include "capture/ChromiumView.h"
#include "capture/PageCapture.h"
#include "ChromiumPages.h"
#include "LaunchedView.h"
#include "LocalServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace lanternix {
namespace {

namespace fs = std::filesystem;
using testing::LocalServer;
using testing::TempDir;
using testing::Clock;
using testing::FilesIn;
using testing::Page;
using testing::PumpWhile;
using testing::Rgb;
using testing::WriteText;

class ChromiumCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { view_ = testing::LaunchedView().release(); }
    static void TearDownTestSuite() {
        delete view_;
        view_ = nullptr;
    }

    // Each test starts on a blank page that has finished loading, with no
    // notice of an earlier test still waiting.
    void SetUp() override {
        ASSERT_TRUE(view_->Alive()) << view_->ExitReason();
        bool blank = false;
        view_->SetOnNavigateFailed(nullptr);
        view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) { blank = blank || notice.TopLevel; });
        view_->Navigate("about:blank");
        ASSERT_TRUE(PumpWhile(*view_, [&] { return blank; }, std::chrono::seconds(20)));
        view_->SetOnDocumentComplete(nullptr);
    }

    // Loads the address as the window does, capturing on every notice, and
    // returns the labels of the capture of the top-level document.
    std::optional<TCaptureLabels> Capture(const std::string& address, TPageWidth width) {
        std::optional<TCaptureLabels> labels;
        bool top = false;
        std::string failure;
        view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) {
            try {
                labels = CapturePage(*view_, dir_.file("wb.bmp"), width);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            top = top || notice.TopLevel;
        });
        StartLoad(*view_, TPageAddress(address), width);
        EXPECT_TRUE(PumpWhile(*view_, [&] { return top; }, std::chrono::seconds(60)));
        view_->SetOnDocumentComplete(nullptr);
        EXPECT_EQ(failure, "");
        return labels;
    }

    static TChromiumView* view_;
    TempDir dir_;
};

TChromiumView* ChromiumCapture::view_ = nullptr;

TEST_F(ChromiumCapture, WidthChoicesSetTheLayoutAndThePictureSize) {
    // A green page 3000 pixels high with a blue strip along the view's right
    // edge: where the strip starts shows the width the page was laid out at.
    WriteText(dir_.file("page.html"),
              Page("body{background:#00ff00} #edge{position:absolute;top:0;right:0;width:20px;height:100px;"
                   "background:#0000ff}",
                   "<div style='height:3000px'></div><div id=edge></div>"));
    struct Case {
        TPageWidth choice;
        int view, picture;
        const char* size;
    } cases[] = {
        {TPageWidth::Radio1280, 1259, 1259, "1259x3045"},
        {TPageWidth::Radio1024, 1024, 1007, "1007x3045"},
        {TPageWidth::Radio800, 800, 780, "780x3045"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto labels = Capture(dir_.file("page.html"), c.choice);
        ASSERT_TRUE(labels);
        EXPECT_EQ(view_->Width(), c.view);
        EXPECT_EQ(view_->Height(), 3045);
        EXPECT_EQ(labels->PicSize, c.size);
        EXPECT_EQ(labels->KBSize, KBSizeLabel(fs::file_size(dir_.file("wb.bmp"))));

        TBitmap picture;
        picture.LoadFile(dir_.file("wb.bmp"));
        EXPECT_EQ(picture.Width(), c.picture);
        EXPECT_EQ(picture.Height(), 3045);
        EXPECT_EQ(picture.BitsPerPixel(), 32);
        const int strip = c.view - 20;
        for (int x : {0, strip - 1, strip, c.picture - 1})
            if (x < c.picture) {
                EXPECT_EQ(picture.GetPixel(x, 50), x < strip ? clLime : clBlue) << "x=" << x;
            }
        EXPECT_EQ(picture.GetPixel(0, 3044), clLime);

        TBitmap preview;
        preview.LoadFile(dir_.file("wb2.bmp"));
        EXPECT_EQ(preview.Width(), 200);
        EXPECT_EQ(preview.Height(), 200);
        EXPECT_EQ(preview.BitsPerPixel(), 24);
    }
    // The next page is shorter: the view shrinks to it as well.
    WriteText(dir_.file("short.html"), Page("", "<div style='height:500px'></div>"));
    auto labels = Capture(dir_.file("short.html"), TPageWidth::Radio1024);
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->PicSize, "1007x545");
}

TEST_F(ChromiumCapture, ExactPictureWithoutBodyBorderOrScrollBars) {
    WriteText(dir_.file("page.html"),
              Page("body{border:7px solid #ff0000;overflow:scroll}",
                   "<div style='height:100px;background:#123456'></div>"
                   "<div style='height:50px;background:#fedcba'></div>"));
    auto labels = Capture(dir_.file("page.html"), TPageWidth::Radio1280);
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->PicSize, "1259x195");
    TBitmap picture;
    picture.LoadFile(dir_.file("wb.bmp"));
    ASSERT_EQ(picture.Width(), 1259);
    ASSERT_EQ(picture.Height(), 195);
    int wrong = 0;
    for (int y = 0; y < 195; ++y) {
        const TColor expected = y < 100 ? Rgb(0x12, 0x34, 0x56) : y < 150 ? Rgb(0xfe, 0xdc, 0xba) : clWhite;
        for (int x = 0; x < 1259; ++x)
            if (picture.GetPixel(x, y) != expected && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << picture.GetPixel(x, y);
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ChromiumCapture, TallPageComesOutWholeWithEveryBandInPlace) {
    // 200 blocks of 1000 rows, each of its own colour: a band drawn at the
    // wrong height, or left blank, shows in the rows.
    auto colour = [](int block) { return Rgb(block, 255 - block, (block * 37) % 256); };
    std::string blocks;
    for (int i = 0; i < 200; ++i) {
        char style[80];
        std::snprintf(style, sizeof style, "<div style='height:1000px;background:rgb(%d,%d,%d)'></div>", i, 255 - i,
                      (i * 37) % 256);
        blocks += style;
    }
    WriteText(dir_.file("tall.html"), Page("", blocks));
    bool top = false;
    view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) { top = top || notice.TopLevel; });
    StartLoad(*view_, TPageAddress(dir_.file("tall.html")), TPageWidth::Radio800);
    ASSERT_TRUE(PumpWhile(*view_, [&] { return top; }, std::chrono::seconds(60)));
    view_->SetOnDocumentComplete(nullptr);

    ASSERT_EQ(view_->BodyScrollHeight(), 200000);
    view_->SetHeight(200045);
    TBitmap picture;
    picture.SetHeight(200045);
    picture.SetWidth(780);
    view_->Draw(picture.DrawContext());
    int wrong = 0;
    for (int y = 0; y < 200045; ++y) {
        const TColor expected = y < 200000 ? colour(y / 1000) : clWhite;
        for (int x : {0, 389, 779})
            if (picture.GetPixel(x, y) != expected && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << picture.GetPixel(x, y)
                              << ", not " << expected;
    }
    EXPECT_EQ(wrong, 0);
}

// The view paints every pixel of its target, whose memory is not cleared
// first: the page's rows, and white below them where the target is taller
// than the view, whatever the memory held before.
TEST_F(ChromiumCapture, EveryPixelOfTheTargetIsPaintedWhateverItHeld) {
    WriteText(dir_.file("short.html"),
              Page("", "<div style='height:1500px;background:rgb(10,20,30)'></div>"
                       "<div style='height:500px;background:rgb(200,100,50)'></div>"));
    bool top = false;
    view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) { top = top || notice.TopLevel; });
    StartLoad(*view_, TPageAddress(dir_.file("short.html")), TPageWidth::Radio800);
    ASSERT_TRUE(PumpWhile(*view_, [&] { return top; }, std::chrono::seconds(60)));
    view_->SetOnDocumentComplete(nullptr);

    view_->SetHeight(2000);
    TBitmap picture;
    picture.SetSizeUnfilled(780, 2100);
    const TDrawContext target = picture.DrawContext();
    for (std::int32_t y = 0; y < target.Height; ++y) std::memset(target.Row(y), 0x5A, 780 * 4);
    view_->Draw(target);
    int wrong = 0;
    for (int y = 0; y < 2100; ++y) {
        const TColor expected = y < 1500 ? Rgb(10, 20, 30) : y < 2000 ? Rgb(200, 100, 50) : clWhite;
        for (int x : {0, 389, 779})
            if (picture.GetPixel(x, y) != expected && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << picture.GetPixel(x, y)
                              << ", not " << expected;
    }
    EXPECT_EQ(wrong, 0);
}

// The rows-ready handler sees the picture band by band while it is drawn:
// every row once, top first, and each band already as it ends up in wb.bmp.
TEST_F(ChromiumCapture, RowsAreHandedOverBandByBandAsTheyAreFinal) {
    std::string blocks;
    // Tall enough for more than one band of the largest the view paints.
    for (int i = 0; i < 80; ++i) {
        char style[80];
        std::snprintf(style, sizeof style, "<div style='height:1000px;background:rgb(%d,%d,%d)'></div>", 3 * i,
                      255 - 3 * i, (i * 37) % 256);
        blocks += style;
    }
    WriteText(dir_.file("tall.html"), Page("", blocks));
    struct Band {
        std::int32_t first, count;
        std::vector<TColor> seen; // column 500 of the band's rows, as handed over
    };
    std::vector<Band> bands;
    const TRowsReadyHandler onRows = [&](const TBitmap& picture, std::int32_t first, std::int32_t count) {
        Band band{first, count, {}};
        for (std::int32_t y = first; y < first + count; ++y) band.seen.push_back(picture.GetPixel(500, y));
        bands.push_back(std::move(band));
    };
    bool top = false;
    view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) { top = top || notice.TopLevel; });
    StartLoad(*view_, TPageAddress(dir_.file("tall.html")), TPageWidth::Radio1024);
    ASSERT_TRUE(PumpWhile(*view_, [&] { return top; }, std::chrono::seconds(60)));
    view_->SetOnDocumentComplete(nullptr);
    ASSERT_TRUE(CapturePage(*view_, dir_.file("wb.bmp"), TPageWidth::Radio1024, onRows));

    TBitmap page;
    page.LoadFile(dir_.file("wb.bmp"));
    ASSERT_EQ(page.Height(), 80045);
    ASSERT_GT(bands.size(), 1u) << "the whole picture came at once, after drawing";
    std::int32_t next = 0;
    for (const Band& band : bands) {
        ASSERT_EQ(band.first, next);
        for (std::int32_t i = 0; i < band.count; ++i)
            ASSERT_EQ(band.seen[i], page.GetPixel(500, band.first + i)) << "row " << band.first + i;
        next += band.count;
    }
    EXPECT_EQ(next, 80045);
}

TEST_F(ChromiumCapture, BodyThatFillsTheWindowIsAsTallAsTheWindow) {
    // The page is laid out in a window of 1024 x 768, whatever the picture's
    // height: a body that fills it is 768 high however little it holds, and
    // the next capture measures the same, without growing by 45 rows.
    struct Case {
        const char* what;
        std::string page;
    } cases[] = {
        {"quirks mode", "<html><body><div style='height:300px;background:#00ff00'></div></body></html>"},
        {"a body 100% high", Page("html,body{height:100%}", "<div style='height:300px'></div>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(dir_.file("page.html"), c.page);
        auto labels = Capture(dir_.file("page.html"), TPageWidth::Radio1024);
        ASSERT_TRUE(labels);
        EXPECT_EQ(view_->WindowHeight(), 768);
        EXPECT_EQ(labels->PicSize, "1007x813");
        EXPECT_EQ(view_->BodyScrollHeight(), 768);
        EXPECT_EQ(view_->Height(), 813);
    }
}

TEST_F(ChromiumCapture, EveryFrameCapturesAgainAndTheLastCaptureStays) {
    // Two quick frames, and a picture that keeps the page loading for a
    // while longer; when it has loaded, the page grows by 500 rows. The
    // captures made for the frames are shorter than the last one.
    LocalServer server;
    server.Serve("/inner", {.Body = Page("body{background:#ff00ff}", "<div style='height:40px'></div>")});
    LocalServer::Page slow;
    slow.ContentType = "image/svg+xml";
    slow.Body = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
    slow.Delay = std::chrono::milliseconds(1500);
    server.Serve("/slow.svg", slow);
    server.Serve("/page", {.Body = Page("", "<iframe src='/inner'></iframe><iframe src='/inner'></iframe>"
                                            "<div style='height:600px'><img src='/slow.svg'></div><script>"
                                            "addEventListener('load', () => { const d = document.createElement('div');"
                                            "d.style.height = '500px'; document.body.appendChild(d); });</script>")});
    std::vector<TDocumentComplete> notices;
    std::vector<TCaptureLabels> captures;
    view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) {
        notices.push_back(notice);
        if (auto labels = CapturePage(*view_, dir_.file("wb.bmp"), TPageWidth::Radio1024)) captures.push_back(*labels);
    });
    StartLoad(*view_, TPageAddress(server.Url("/page")), TPageWidth::Radio1024);
    ASSERT_TRUE(PumpWhile(*view_, [&] { return !notices.empty() && notices.back().TopLevel; },
                          std::chrono::seconds(30)));
    view_->SetOnDocumentComplete(nullptr);

    ASSERT_EQ(notices.size(), 3u);
    EXPECT_FALSE(notices[0].TopLevel);
    EXPECT_FALSE(notices[1].TopLevel);
    EXPECT_EQ(notices[0].Url, server.Url("/inner"));
    EXPECT_EQ(notices[2].Url, server.Url("/page"));
    ASSERT_EQ(captures.size(), 3u);
    EXPECT_EQ(captures.back().KBSize, KBSizeLabel(fs::file_size(dir_.file("wb.bmp"))));
    const int firstHeight = std::stoi(captures.front().PicSize.substr(5));
    const int lastHeight = std::stoi(captures.back().PicSize.substr(5));
    EXPECT_EQ(lastHeight, firstHeight + 500);
    TBitmap picture;
    picture.LoadFile(dir_.file("wb.bmp"));
    EXPECT_EQ(captures.back().PicSize, std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()));
    EXPECT_EQ(picture.GetPixel(10, 10), clFuchsia); // the frames are drawn with the page
}

TEST_F(ChromiumCapture, NoticeThatArrivesDuringAnotherOperationStillWakesTheEventLoop) {
    WriteText(dir_.file("page.html"), Page("", "<div style='height:50px'></div>"));
    bool top = false;
    view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) { top = top || notice.TopLevel; });
    StartLoad(*view_, TPageAddress(dir_.file("page.html")), TPageWidth::Radio1024);
    // Keep the browser busy with commands, never pumping, until the page
    // has loaded: its notice is read, and queued, by those commands.
    pollfd p{view_->EventFd(), POLLIN, 0};
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(20) &&
           (Clock::now() - start < std::chrono::milliseconds(1500) || ::poll(&p, 1, 0) == 0))
        view_->SetWidth(1024);
    view_->SetWidth(1024); // whatever the browser still had to say is read now
    EXPECT_FALSE(top);
    ASSERT_EQ(::poll(&p, 1, 0), 1);
    EXPECT_TRUE(view_->Pump());
    EXPECT_TRUE(top);
    p.revents = 0;
    EXPECT_EQ(::poll(&p, 1, 0), 0); // nothing left to do: no busy loop in the window
    view_->SetOnDocumentComplete(nullptr);
}

TEST_F(ChromiumCapture, DocumentWithoutBodyWritesNothing) {
    WriteText(dir_.file("picture.svg"),
              "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='50'><rect width='50' height='50'/></svg>");
    bool top = false;
    view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) { top = top || notice.TopLevel; });
    StartLoad(*view_, TPageAddress(dir_.file("picture.svg")), TPageWidth::Radio1024);
    ASSERT_TRUE(PumpWhile(*view_, [&] { return top; }, std::chrono::seconds(20)));
    view_->SetOnDocumentComplete(nullptr);
    EXPECT_THROW(CapturePage(*view_, dir_.file("wb.bmp"), TPageWidth::Radio1024), EBrowserError);
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"picture.svg"});
}

TEST_F(ChromiumCapture, PageThatNeverFinishesGivesNoTopLevelNotice) {
    LocalServer server;
    server.Serve("/page", {.Body = Page("", "<img src='/never'>")});
    server.Serve("/never", LocalServer::Hanging());
    bool top = false;
    view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) { top = top || notice.TopLevel; });
    StartLoad(*view_, TPageAddress(server.Url("/page")), TPageWidth::Radio1024);
    EXPECT_FALSE(PumpWhile(*view_, [&] { return top; }, std::chrono::seconds(2)));
    view_->SetOnDocumentComplete(nullptr);
    EXPECT_TRUE(view_->Alive());
}

TEST_F(ChromiumCapture, AddressesReachTheBrowserIntact) {
    // A file whose name JSON, a shell or a script would mangle.
    const std::string name = "q\"uo'te \\back\\ $(x) ünï ✓.html";
    WriteText(dir_.file(name), Page("body{background:#abcdef}", "<div style='height:10px'></div>"));
    auto labels = Capture(dir_.file(name), TPageWidth::Radio800);
    ASSERT_TRUE(labels);
    TBitmap picture;
    picture.LoadFile(dir_.file("wb.bmp"));
    EXPECT_EQ(picture.GetPixel(5, 5), Rgb(0xab, 0xcd, 0xef));

    // The same characters in a web address reach the server.
    LocalServer server;
    server.Serve("/echo", {.Body = Page("", "x")});
    const std::string query = "a=\"b\"&c=\\d\\&e=ünï&f=', \"}";
    ASSERT_TRUE(Capture(server.Url("/echo?" + query), TPageWidth::Radio800));
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    std::string decoded;
    const std::string& target = requests.front();
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size()) {
            decoded.push_back(static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(target[i]);
        }
    }
    EXPECT_EQ(decoded, "/echo?" + query);
}

TEST_F(ChromiumCapture, RefusedNavigationIsReported) {
    std::string failure;
    view_->SetOnNavigateFailed([&](const std::string& message) { failure = message; });
    StartLoad(*view_, TPageAddress(dir_.file("missing.html")), TPageWidth::Radio1024);
    EXPECT_TRUE(PumpWhile(*view_, [&] { return !failure.empty(); }, std::chrono::seconds(20)));
    EXPECT_NE(failure.find("ERR_FILE_NOT_FOUND"), std::string::npos) << failure;
}

TEST_F(ChromiumCapture, CrashedPageFailsItsCaptureAndTheNextLoadWorks) {
    bool settled = false;
    view_->SetOnDocumentComplete([&](const TDocumentComplete& notice) { settled = settled || notice.TopLevel; });
    view_->SetOnNavigateFailed([&](const std::string&) { settled = true; });
    view_->Navigate("chrome://crash");
    ASSERT_TRUE(PumpWhile(*view_, [&] { return settled; }, std::chrono::seconds(20)));
    try {
        CapturePage(*view_, dir_.file("wb.bmp"), TPageWidth::Radio1024);
        ADD_FAILURE() << "a crashed page was captured";
    } catch (const EBrowserError& error) {
        EXPECT_NE(std::string(error.what()).find("crashed"), std::string::npos) << error.what();
    }
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{});

    WriteText(dir_.file("page.html"), Page("body{background:#00ff00}", "<div style='height:77px'></div>"));
    auto labels = Capture(dir_.file("page.html"), TPageWidth::Radio1024);
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->PicSize, "1007x122");
}

} // namespace
} // namespace lanternix
