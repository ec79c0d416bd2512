// The HTML page as a browser draws it: headless Chromium lays out a copy of the page, to which
// the test adds a script that writes each chart's size and its drawing's size into the DOM
// (the page itself runs no script), and every chart has its size and something drawn in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "record/run_record.h"
#include "report_fixture.h"
#include "support/cli_process.h"
#include "support/flash_file.h"
#include "support/temp_path.h"

namespace tarnock::test {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr int kChromiumLimitMs = 120000;

// Each chart as "label=width x height, drawn width x height" on the body's data-sizes.
constexpr const char* kMeasure = R"(<script>
document.body.setAttribute('data-sizes', Array.from(document.querySelectorAll('svg[role=img]'))
  .map(svg => { const r = svg.getBoundingClientRect(), b = svg.getBBox();
                return svg.getAttribute('aria-label') + '=' + Math.round(r.width) + 'x' +
                       Math.round(r.height) + ',' + Math.round(b.width) + 'x' +
                       Math.round(b.height); }).join(';'));
</script>
)";

TEST(ReportPageTest, ChromiumDrawsEveryChartWithItsSize) {
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "no " << kChromium;
  const auto dir = MakeTempDir("tarnock-page");
  {
    std::string error;
    auto store = OpenResultStore((dir / "line.sqlite").string(), error);
    ASSERT_TRUE(store) << error;
    AddFixture(*store);
  }
  const CliResult report =
      RunCli({"--report", "--results", "line.sqlite", "--html", "report.html"}, dir);
  ASSERT_EQ(report.status, 0) << report.err;
  std::string page = ReadFile(dir / "report.html");
  const size_t end = page.rfind("</body>");
  ASSERT_NE(end, std::string::npos);
  page.insert(end, kMeasure);
  std::ofstream(dir / "measured.html") << page;

  CliProcess chromium(
      kChromium,
      {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
       "--user-data-dir=" + (dir / "profile").string(), "--run-all-compositor-stages-before-draw",
       "--virtual-time-budget=5000", "--window-size=1000,1400", "--dump-dom",
       "file://" + (dir / "measured.html").string()},
      dir);
  const CliResult dom = chromium.Finish(kChromiumLimitMs);
  ASSERT_EQ(dom.status, 0) << dom.err;
  std::smatch sizes;
  ASSERT_TRUE(std::regex_search(dom.out, sizes, std::regex("data-sizes=\"([^\"]*)\""))) << dom.out;
  // The charts are 640 wide; the bars and the line fill most of it.
  const std::regex chart("([a-z ]+)=(\\d+)x(\\d+),(\\d+)x(\\d+)");
  std::vector<std::string> labels;
  const std::string measured = sizes[1];
  for (std::sregex_iterator it(measured.begin(), measured.end(), chart), done; it != done; ++it) {
    const std::smatch& m = *it;
    SCOPED_TRACE(m.str());
    labels.push_back(m[1]);
    EXPECT_EQ(std::stoi(m[2]), 640);
    EXPECT_GE(std::stoi(m[3]), 60);
    EXPECT_GE(std::stoi(m[4]), 400);
    EXPECT_GE(std::stoi(m[5]), 40);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"yield over time", "failures by result code",
                                              "devices per station"}))
      << measured;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarnock::test
