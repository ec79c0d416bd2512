#include "cli/report_mode.h"

#include <fstream>

#include "cli/console.h"
#include "cli/interrupt.h"
#include "common/exit_status.h"
#include "common/translate.h"
#include "record/record_reader.h"
#include "record/run_record.h"
#include "report/report.h"
#include "report/serve.h"

namespace tarnock::cli {

namespace {

std::string RecordTarget(const Options& options) {
  return options.results.empty() ? kDefaultRecordFile : options.results;
}

}  // namespace

int Report(const Options& options, std::ostream& out, std::ostream& err) {
  const std::string target = RecordTarget(options);
  const RecordRange range{options.since, options.until};
  std::vector<RecordedRun> runs;
  std::string error;
  if (!ReadRecord(target, range, runs, error)) {
    err << "tarnock-cli: "
        << Said(N_("cannot read the record %s: %s"), {ShownTarget(target), Localized(error)})
        << "\n";
    return kNotRecorded;
  }
  const report::Report figures = report::Compute(runs, range);
  if (!options.html.empty()) {
    std::ofstream page(options.html, std::ios::binary);
    page << report::RenderHtml(figures);
    if (!page.flush()) {
      err << "tarnock-cli: " << Said(N_("cannot write the report page '%s'"), {options.html})
          << "\n";
      return kUsageError;
    }
  }
  out << (options.json ? report::RenderJson(figures) : report::RenderText(figures));
  return 0;
}

int Serve(const Options& options, std::ostream& out, std::ostream& err) {
  const std::string target = RecordTarget(options);
  CatchInterrupt();
  std::string error;
  const bool served = report::ServeLine(
      target, *report::ParseServeAddress(options.serve), gInterrupted,
      [&](const std::string& url) {
        out << Said(N_("Serving the line of the record %s at %s (Ctrl-C ends)."),
                    {ShownTarget(target), url})
            << std::endl;
      },
      error);
  if (!served) {
    err << "tarnock-cli: " << Localized(error) << "\n";
    return kUsageError;
  }
  return kInterrupted;
}

}  // namespace tarnock::cli
