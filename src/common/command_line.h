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
#include "common/translate.h"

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

// CLI11's own usage errors that people meet most, as patterns for the catalogs: ParseCommandLine
// localizes each message it says, and Localized finds the message's pattern among these.
inline constexpr const char* kCommandLineErrors[] = {
    N_("The following argument was not expected: %s"),
    N_("The following arguments were not expected: %s"),
    N_("%s: Value %s not in range %s to %s"),
    N_("%s: %s required %s missing"),
    N_("%s is required"),
    N_("%s requires %s"),
    N_("%s excludes %s"),
};

// Gives `app` our help layout in the language of people, its footer (exit statuses, examples)
// and --version. Before the options are added: they take the group's name from here.
inline void SetUpCommandLine(CLI::App& app, const std::string& footer, const std::string& version) {
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->label("Usage", Localized(N_("Usage")));
  formatter->label("OPTIONS", Localized(N_("OPTIONS")));
  app.formatter(formatter);
  app.option_defaults()->group(Localized(N_("Options")));
  app.set_help_flag("-h,--help", Localized(N_("Print this help message and exit")));
  app.footer(footer + "\n");
  app.set_version_flag("--version", version,
                       Localized(N_("Display program version information and exit")));
}

// A usage error as our programs say it: "<program>: <why>" and where to read more. `why` is
// in the language of people already.
inline std::string UsageError(const std::string& program, const std::string& why) {
  return program + ": " + why + "\n" + Format(Localized("Try '%s --help'."), {program}) + "\n";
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
    err << UsageError(app.get_name(), Localized(e.what()));
    return kUsageError;
  }
}

}  // namespace tarnock
