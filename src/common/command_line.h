// Parsing a command line with CLI11 the way both of our programs answer: --help and --version
// print to stdout and end with 0, a usage error says why on stderr and ends with 2.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/exit_status.h"

namespace tarnock {

// Help as our programs print it: an option's value name beside it, its text wrapped to fit
// 80 columns beneath the text column.
class HelpFormatter final : public CLI::Formatter {
 public:
  static constexpr std::size_t kTextColumn = 24;
  static constexpr std::size_t kWidth = 80;
  HelpFormatter() { column_width(kTextColumn); }
  std::string make_option_opts(const CLI::Option* option) const override {
    return option->get_type_name().empty() ? "" : " " + option->get_type_name();
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    std::string wrapped, line;
    std::istringstream words(option->get_description());
    for (std::string word; words >> word;) {
      if (!line.empty() && kTextColumn + line.size() + 1 + word.size() > kWidth) {
        wrapped += line + "\n";
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    return wrapped + line;
  }
};

// Gives `app` our help layout, its footer (exit statuses, examples) and --version.
inline void SetUpCommandLine(CLI::App& app, const std::string& footer, const std::string& version) {
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(footer + "\n");
  app.set_version_flag("--version", version);
}

// Parses `args` (the arguments after the program name) with `app`. nullopt: the program goes
// on; else the exit status, its text already written to `out` or `err`.
inline std::optional<int> ParseCommandLine(CLI::App& app, std::vector<std::string> args,
                                           std::ostream& out, std::ostream& err) {
  std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first
  try {
    app.parse(args);
    return std::nullopt;
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    out << app.version() << '\n';
    return 0;
  } catch (const CLI::ParseError& e) {
    err << app.get_name() << ": " << e.what() << "\nTry '" << app.get_name() << " --help'.\n";
    return kUsageError;
  }
}

}  // namespace tarnock
