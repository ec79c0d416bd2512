// The report as one self-contained HTML page: the tables of the terminal and three charts as
// inline SVG, styled inline. It runs no script and fetches nothing, so it opens anywhere, also
// as a mail's attachment.
#include <algorithm>
#include <cstdio>

#include "report/report.h"
#include "report/tables.h"

namespace tarnock::report {
namespace {

constexpr int kChartWidth = 640;
constexpr int kBarHeight = 22;
constexpr int kLabelWidth = 150;

// Each bar colour stands twice: as fill for the SVG shapes and as background for the legend's
// keys, since a span takes no fill. Both must change together or the legend no longer matches its
// chart.
constexpr const char* kStyle = R"(
body { font: 14px/1.4 "DejaVu Sans", Verdana, sans-serif; color: #222; margin: 24px; }
h1 { font-size: 20px; margin: 0 0 8px; }
h2 { font-size: 16px; margin: 24px 0 8px; }
p { margin: 4px 0; }
table { border-collapse: collapse; margin: 4px 0 12px; }
th, td { border-bottom: 1px solid #ddd; padding: 3px 10px; text-align: left; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.h { font-family: "DejaVu Sans Mono", monospace; font-size: 12px; }
svg { display: block; margin: 4px 0 12px; }
svg text { font: 12px "DejaVu Sans", Verdana, sans-serif; fill: #222; }
.grid { stroke: #ddd; }
.line { fill: none; stroke-width: 2; }
.line.final { stroke: #1f6fb2; }
.line.first { stroke: #8fb8dc; stroke-dasharray: 6 4; }
.point.final { fill: #1f6fb2; }
.point.first { fill: #8fb8dc; }
.passed { fill: #3a9a4a; }
.later { fill: #9ccf7a; }
.failed { fill: #c8382e; }
.retried { fill: #e7a33e; }
.legend { font-size: 12px; }
.key { display: inline-block; width: 10px; height: 10px; margin-left: 8px; }
span.passed { background: #3a9a4a; }
span.later { background: #9ccf7a; }
span.failed { background: #c8382e; }
span.retried { background: #e7a33e; }
span.final { background: #1f6fb2; }
span.first { background: #8fb8dc; }
)";

// Works byte by byte: none of the four characters can occur inside a UTF-8 multi-byte sequence, so
// other text passes through whole. The apostrophe is left as it is, so an attribute that holds an
// escaped text must stand in double quotes.
std::string Escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// One decimal for coordinates, 116.67 becoming 116.7. The decimal mark comes from the C locale and
// must be a point, since a comma separates x from y in a polyline's points.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Escapes only the label; `body` goes in as finished markup, so the callers escape the texts in it
// themselves.
std::string Svg(int height, const std::string& label, const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kChartWidth) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
         std::to_string(kChartWidth) + " " + std::to_string(height) +
         "\" role=\"img\" aria-label=\"" + Escaped(label) + "\">\n" + body + "</svg>\n";
}

// The first-pass and the final yield of each period as two lines over a 0-100 % scale.
std::string YieldChart(const Report& report) {
  // The plot runs from y = 10 to 170 and from x = 50 to 620; the 40 below it hold the period
  // names.
  constexpr int kTop = 10, kPlot = 160, kLeft = 50, kRight = 20;
  const int height = kTop + kPlot + 40;
  const int span = kChartWidth - kLeft - kRight;
  std::string body;
  for (const int percent : {0, 50, 100}) {
    // y grows downwards in SVG, so 100 % lies at 10, 50 % at 90 and 0 % at 170.
    const std::string y = Number(kTop + kPlot * (100 - percent) / 100.0);
    body += "<line class=\"grid\" x1=\"" + std::to_string(kLeft) + "\" y1=\"" + y + "\" x2=\"" +
            std::to_string(kChartWidth - kRight) + "\" y2=\"" + y + "\"/>\n";
    body += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + y +
            "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + std::to_string(percent) +
            " %</text>\n";
  }
  const size_t n = report.periods.size();
  const auto x = [&](size_t i) {
    // A single period sits in the middle at 335, which also avoids dividing by n - 1 = 0. Four
    // periods lie 190 apart: 50, 240, 430, 620.
    return n == 1 ? kLeft + span / 2.0 : kLeft + span * static_cast<double>(i) / (n - 1);
  };
  // `kind` picks the style class and `yield` the method of Tally to call. The final yield comes
  // second, so it is drawn over the first-pass line where the two meet.
  const struct {
    const char* kind;
    const char* name;
    std::optional<double> (Tally::*yield)() const;
  } series[] = {{"first", "first-pass yield", &Tally::FirstPassYield},
                {"final", "final yield", &Tally::FinalYield}};
  for (const auto& line : series) {
    std::string points, marks;
    for (size_t i = 0; i < n; ++i) {
      const PeriodTally& period = report.periods[i];
      const std::optional<double> yield = (period.tally.*line.yield)();
      // A yield of 0.75 lands at 10 + 160 * 0.25 = 50. A period without devices has no yield and
      // is drawn on the 0 % line.
      const double y = kTop + kPlot * (1 - yield.value_or(0));
      points += Number(x(i)) + "," + Number(y) + " ";
      marks += "<circle class=\"point " + std::string(line.kind) + "\" cx=\"" + Number(x(i)) +
               "\" cy=\"" + Number(y) + "\" r=\"4\"><title>" + Escaped(period.start) + ": " +
               line.name + " " + Escaped(Percent(yield)) + "</title></circle>\n";
    }
    body += "<polyline class=\"line " + std::string(line.kind) + "\" points=\"" + points +
            "\"/>\n" + marks;
  }
  // The first and last period named under the axis, and every one when they are few.
  for (size_t i = 0; i < n; ++i) {
    if (i != 0 && i + 1 != n && n > 8) continue;
    const char* anchor = n == 1 ? "middle" : i == 0 ? "start" : i + 1 == n ? "end" : "middle";
    const std::string& start = report.periods[i].start;
    // An hourly start such as 2026-12-17 08:00 shows as 08:00, the text from index 11 on.
    body += "<text x=\"" + Number(x(i)) + "\" y=\"" + std::to_string(kTop + kPlot + 20) +
            "\" text-anchor=\"" + anchor + "\">" +
            Escaped(report.hourly ? start.substr(11) : start) + "</text>\n";
  }
  return Svg(height, "yield over time", body);
}

// The class also serves as the word after the value in a part's tooltip, so it must read as one,
// as in "3 retried".
struct Bar {
  std::string label;
  std::vector<std::pair<int, const char*>> parts;  // value, class
};

// One horizontal bar per row, its parts side by side, its total at its end.
std::string BarChart(const std::vector<Bar>& bars, const std::string& label) {
  // Starts at 1 so that the division below holds when every total is 0. The bars share this scale,
  // so the longest fills the span.
  int most = 1;
  for (const Bar& bar : bars) {
    int total = 0;
    for (const auto& part : bar.parts) total += part.first;
    most = std::max(most, total);
  }
  const int span = kChartWidth - kLabelWidth - 60;
  std::string body;
  for (size_t i = 0; i < bars.size(); ++i) {
    const int y = 6 + static_cast<int>(i) * (kBarHeight + 6);
    body += "<text x=\"" + std::to_string(kLabelWidth - 8) + "\" y=\"" +
            std::to_string(y + kBarHeight / 2) +
            "\" text-anchor=\"end\" dominant-baseline=\"middle\">" + Escaped(bars[i].label) +
            "</text>\n";
    double x = kLabelWidth;
    int total = 0;
    for (const auto& [value, kind] : bars[i].parts) {
      if (value == 0) continue;
      // With a longest bar of 20, a part of 5 is 430 * 5 / 20 = 107.5 wide. x adds up the
      // unrounded widths, so the rounding in the output does not build up along the bar.
      const double width = span * static_cast<double>(value) / most;
      body += "<rect class=\"" + std::string(kind) + "\" x=\"" + Number(x) + "\" y=\"" +
              std::to_string(y) + "\" width=\"" + Number(width) + "\" height=\"" +
              std::to_string(kBarHeight) + "\"><title>" + std::to_string(value) + " " + kind +
              "</title></rect>\n";
      x += width;
      total += value;
    }
    body += "<text x=\"" + Number(x + 6) + "\" y=\"" + std::to_string(y + kBarHeight / 2) +
            "\" dominant-baseline=\"middle\">" + std::to_string(total) + "</text>\n";
  }
  return Svg(12 + static_cast<int>(bars.size()) * (kBarHeight + 6), label, body);
}

// `numeric` runs parallel to `headers`, and a row may be no longer than either, as its cells are
// looked up by column in both.
std::string TableHtml(const Table& table) {
  std::string html = "<h2>" + Escaped(table.title) + "</h2>\n<table>\n<tr>";
  for (size_t i = 0; i < table.headers.size(); ++i) {
    html += std::string(table.numeric[i] ? "<th class=\"n\">" : "<th>") +
            Escaped(table.headers[i]) + "</th>";
  }
  html += "</tr>\n";
  for (const auto& row : table.rows) {
    html += "<tr>";
    for (size_t i = 0; i < row.size(); ++i) {
      // A digest in a narrow typeface: 64 digits fit beside the figures.
      const bool digest = row[i].size() == 64 && table.headers[i] == "SHA-256";
      html += std::string(table.numeric[i] ? "<td class=\"n\">"
                          : digest         ? "<td class=\"h\">"
                                           : "<td>") +
              Escaped(row[i]) + "</td>";
    }
    html += "</tr>\n";
  }
  return html + "</table>\n";
}

}  // namespace

std::string RenderHtml(const Report& report) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Tarnock report: " +
      Escaped(report.covers) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  const std::vector<std::string> summary = SummaryLines(report);
  // The first summary line is the heading, so SummaryLines has to return at least one line; the
  // rest become paragraphs.
  html += "<h1>" + Escaped(summary.front()) + "</h1>\n";
  for (size_t i = 1; i < summary.size(); ++i) html += "<p>" + Escaped(summary[i]) + "</p>\n";
  if (!report.periods.empty()) {
    html += std::string("<h2>Yield per ") + (report.hourly ? "hour" : "day") +
            " (UTC)</h2>\n<p class=\"legend\"><span class=\"key final\"></span> final yield "
            "<span class=\"key first\"></span> first-pass yield</p>\n" +
            YieldChart(report);
  }
  if (!report.failures.empty()) {
    std::vector<Bar> bars;
    for (const FailureTally& failure : report.failures) {
      // Every failed run is either a device's last attempt or was tried again, so the total at the
      // bar's end is the number of runs that failed with this code.
      bars.push_back({std::to_string(failure.code),
                      {{failure.devices, "failed"}, {failure.retried, "retried"}}});
    }
    html +=
        "<h2>Failures by result code</h2>\n<p class=\"legend\"><span class=\"key failed\"></span> "
        "devices that failed so <span class=\"key retried\"></span> attempts retried</p>\n" +
        BarChart(bars, "failures by result code");
  }
  if (!report.stations.empty()) {
    std::vector<Bar> bars;
    for (const StationTally& station : report.stations) {
      const Tally& tally = station.tally;
      // The three parts add up to the station's devices: 10 devices with 7 first passes and 9
      // final ones give 7, 2 and 1.
      bars.push_back({station.station,
                      {{tally.firstPass, "passed"},
                       {tally.finalPass - tally.firstPass, "later"},
                       {tally.FailedDevices(), "failed"}}});
    }
    html +=
        "<h2>Devices per station</h2>\n<p class=\"legend\"><span class=\"key passed\"></span> "
        "passed at the first attempt <span class=\"key later\"></span> passed later "
        "<span class=\"key failed\"></span> failed</p>\n" +
        BarChart(bars, "devices per station");
  }
  for (const Table& table : Tables(report)) html += TableHtml(table);
  return html + "</body>\n</html>\n";
}

}  // namespace tarnock::report
