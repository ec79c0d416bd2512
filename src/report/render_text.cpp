// The report as a plain table for the terminal.
#include <algorithm>

#include "report/report.h"
#include "report/tables.h"

namespace tarnock::report {
namespace {

// Columns in UTF-8 texts: a character is a byte that does not continue one.
size_t Width(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Padded(const std::string& text, size_t width, bool right) {
  const std::string pad(width - std::min(width, Width(text)), ' ');
  return right ? pad + text : text + pad;
}

std::string Rendered(const Table& table) {
  std::vector<size_t> widths;
  for (const std::string& header : table.headers) widths.push_back(Width(header));
  for (const auto& row : table.rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  }
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (size_t i = 0; i < cells.size(); ++i) {
      // The last column unpadded, so that no line ends in blanks.
      const bool last = i + 1 == cells.size();
      text +=
          (i ? "  " : "") +
          (last && !table.numeric[i] ? cells[i] : Padded(cells[i], widths[i], table.numeric[i]));
    }
    return text + "\n";
  };
  std::string text = table.title + "\n" + line(table.headers);
  for (const auto& row : table.rows) text += line(row);
  return text;
}

}  // namespace

std::string RenderText(const Report& report) {
  std::string text;
  for (const std::string& line : SummaryLines(report)) text += line + "\n";
  for (const Table& table : Tables(report)) text += "\n" + Rendered(table);
  return text;
}

}  // namespace tarnock::report
