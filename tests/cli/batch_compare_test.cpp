// lanternix-cli batch --compare-to on pages the test writes, captured by the
// real browser: a changed page, an unchanged one, a new one and a missing
// one; the JSON lines, the counts, the diff pictures and the exit status;
// then report.html loaded in the real Chromium, its entries and every
// picture it shows checked there.
#include "CaptureCli.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using lanternix::testing::CaptureCliTest;
using lanternix::testing::Page;
using lanternix::testing::TRun;
namespace fs = std::filesystem;

std::string ButtonPage(const std::string& title, const std::string& colour) {
    return Page("body{font:16px sans-serif}", "<h1>" + title + "</h1><div style='height:500px;background:#eef'></div>"
                                              "<button style='background:" + colour + ";color:#fff;padding:8px 20px'>Buy</button>");
}

std::map<std::string, nlohmann::json> JsonByPage(const std::string& out) {
    std::map<std::string, nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json object = nlohmann::json::parse(line);
        lines[fs::path(object["address"].get<std::string>()).stem().string()] = object;
    }
    return lines;
}

// Checks the report where it is shown: once every picture has loaded or
// failed, the slider is moved to the new picture, and the findings are
// painted as three rows of colour for the test to read from the capture:
//   row 0: sections, pictures loaded, pictures that failed;
//   row 1: the status of the first three sections (0 changed, 1 failed,
//          2 new, 3 missing, 4 same; 255 none);
//   row 2: the fourth section's status, 1 when the slider clipped the
//          reference away, 7.
const char* const kCheckReport = R"(
const images = [...document.images];
for (const image of images) image.loading = 'eager';
Promise.all(images.map(image => image.decode().then(() => 1, () => 0))).then(loaded => {
  const order = ['changed', 'failed', 'new', 'missing', 'same'];
  const status = [...document.querySelectorAll('section.page')].map(s => order.indexOf(s.classList[1]));
  const range = document.querySelector('.compare input');
  range.value = 0;
  range.dispatchEvent(new Event('input'));
  const clipped = document.querySelector('.compare .over').style.clipPath === 'inset(0px 100% 0px 0px)' ? 1 : 0;
  const good = loaded.filter(x => x).length;
  document.body.innerHTML = '';
  const swatch = (r, g, b) => {
    const row = document.createElement('div');
    row.style.cssText = `height:10px;background:rgb(${r},${g},${b})`;
    document.body.append(row);
  };
  swatch(status.length, good, images.length - good);
  swatch(status[0] ?? 255, status[1] ?? 255, status[2] ?? 255);
  swatch(status[3] ?? 255, clipped, 7);
  const done = document.createElement('p');
  done.id = 'verdict';
  document.body.append(done);
});
)";

class BatchCompareTest : public CaptureCliTest {
protected:
    TRun Batch(std::vector<std::string> args) {
        env_["LANTERNIX_HOME"] = Work();
        args.insert(args.end(), {"--name", "{slug}", "-j", "2"});
        return Run(std::move(args), {}, "batch");
    }
    std::string Name(const std::string& page) const {
        std::string slug = File(page + ".html");
        for (char& c : slug)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
        return slug;
    }
};

TEST_F(BatchCompareTest, ChangedSameNewAndMissingPagesAndTheirReport) {
    Write("one.html", ButtonPage("One", "#36c"));
    Write("two.html", ButtonPage("Two", "#36c"));
    Write("three.html", ButtonPage("Three", "#36c"));
    const TRun first = Batch({File("one.html"), File("two.html"), File("three.html"), "--out-dir", File("ref")});
    ASSERT_EQ(first.Exit, 0) << first.Err;

    Write("two.html", ButtonPage("Two", "#c33"));
    Write("four.html", ButtonPage("Four", "#36c"));
    const TRun second = Batch({File("one.html"), File("two.html"), File("four.html"), "--out-dir", File("new"),
                               "--compare-to", File("ref"), "--json"});
    EXPECT_EQ(second.Exit, 1) << second.Err;
    EXPECT_NE(second.Err.find("1 same, 1 changed, 1 new, 1 missing"), std::string::npos) << second.Err;

    std::map<std::string, nlohmann::json> lines = JsonByPage(second.Out);
    ASSERT_EQ(lines.size(), 3u) << second.Out;
    EXPECT_EQ(lines["one"]["compare"], "same");
    EXPECT_TRUE(lines["one"]["diff"].is_null());
    EXPECT_EQ(lines["one"]["changed_pixels"], 0);
    EXPECT_EQ(lines["two"]["compare"], "changed");
    EXPECT_GT(lines["two"]["changed_pixels"].get<int>(), 100);
    ASSERT_EQ(lines["two"]["regions"].size(), 1u) << "the button and nothing else";
    EXPECT_GT(lines["two"]["regions"][0]["y"].get<int>(), 500);
    EXPECT_TRUE(lines["two"]["inserted"].empty());
    EXPECT_TRUE(fs::exists(lines["two"]["diff"].get<std::string>()));
    EXPECT_EQ(lines["four"]["compare"], "new");
    EXPECT_TRUE(lines["four"]["reference"].is_null());
    EXPECT_FALSE(fs::exists(File("new/" + Name("one") + "-diff.png")));

    // The report is one page that needs nothing from elsewhere.
    const std::string report = lanternix::testing::ReadAll(File("new/report.html"));
    for (const char* outside : {"http://", "https://", "<script src", "<link", "@import"})
        EXPECT_EQ(report.find(outside), std::string::npos) << outside;

    // In the browser: four entries, changed first and same last, every
    // picture loaded (reference, new and diff of the changed page, the new
    // page's picture, the missing page's reference, the same page's two,
    // and the two of each slider), and the slider works.
    const TRun shown = Run({File("new/report.html"), "--js", kCheckReport, "--wait-for", "#verdict", "--workdir", Work()});
    ASSERT_EQ(shown.Exit, 0) << shown.Err;
    lanternix::TBitmap verdict;
    verdict.LoadFile(Work("wb.bmp"));
    EXPECT_EQ(verdict.GetPixel(3, 5), lanternix::RGBColor(4, 11, 0)) << "sections, pictures loaded, failed";
    EXPECT_EQ(verdict.GetPixel(3, 15), lanternix::RGBColor(0, 2, 3)) << "changed, new, missing";
    EXPECT_EQ(verdict.GetPixel(3, 25), lanternix::RGBColor(4, 1, 7)) << "same; the slider";

    // Nothing changed: exit status 0.
    const TRun again = Batch({File("one.html"), "--out-dir", File("again"), "--compare-to", File("ref")});
    EXPECT_EQ(again.Exit, 0) << again.Err;
    EXPECT_NE(again.Err.find("1 same, 0 changed, 0 new, 2 missing"), std::string::npos) << again.Err;
}

// A page skipped by --resume is compared all the same, so that the summary
// and the report of a resumed batch cover every page.
TEST_F(BatchCompareTest, APageSkippedOnResumeIsComparedToo) {
    Write("one.html", ButtonPage("One", "#36c"));
    Write("two.html", ButtonPage("Two", "#36c"));
    ASSERT_EQ(Batch({File("one.html"), File("two.html"), "--out-dir", File("ref")}).Exit, 0);
    Write("one.html", ButtonPage("One", "#c33"));
    const TRun cut = Batch({File("one.html"), "--out-dir", File("new"), "--compare-to", File("ref"), "--json"});
    EXPECT_NE(cut.Err.find("0 same, 1 changed"), std::string::npos) << cut.Err;
    const std::string diff = JsonByPage(cut.Out)["one"]["diff"];
    ASSERT_TRUE(fs::remove(diff)); // as if cut off before the comparison

    const TRun resumed = Batch({File("one.html"), File("two.html"), "--out-dir", File("new"), "--compare-to",
                                File("ref"), "--resume", "--json"});
    EXPECT_EQ(resumed.Exit, 1) << resumed.Err;
    EXPECT_NE(resumed.Err.find("1 same, 1 changed, 0 new, 0 missing"), std::string::npos) << resumed.Err;
    std::map<std::string, nlohmann::json> lines = JsonByPage(resumed.Out);
    EXPECT_EQ(lines["one"]["tries"], 0);
    EXPECT_EQ(lines["one"]["compare"], "changed");
    EXPECT_EQ(lines["one"]["diff"], diff);
    EXPECT_TRUE(fs::exists(diff));
    EXPECT_EQ(lines["two"]["tries"], 1);
    EXPECT_EQ(lines["two"]["compare"], "same");
    const std::string report = lanternix::testing::ReadAll(File("new/report.html"));
    EXPECT_NE(report.find(fs::path(diff).filename().string()), std::string::npos);
}

TEST_F(BatchCompareTest, WrongCallsAreRefusedBeforeAnyCapture) {
    Write("one.html", ButtonPage("One", "#36c"));
    fs::create_directories(File("out"));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--threshold", "0.2"}, "--threshold goes with --compare-to"},
        {{"--compare-to", File("nowhere")}, "--compare-to needs an earlier batch's folder"},
        {{"--compare-to", File("out")}, "--compare-to must name another folder than --out-dir"},
        {{"--compare-to", File("."), "--threshold", "7"}, "--threshold must be a number from 0 to 1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{File("one.html"), "--out-dir", File("out")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TRun run = Batch(args);
        EXPECT_EQ(run.Exit, 2) << c.message;
        EXPECT_NE(run.Err.find(c.message), std::string::npos) << run.Err;
    }
    EXPECT_TRUE(fs::is_empty(File("out")));
}

} // namespace
