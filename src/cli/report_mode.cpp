#include "cli/report_mode.h"

#include <fstream>

#include "cli/console.h"
#include "common/exit_status.h"
#include "common/translate.h"
#include "record/record_reader.h"
#include "record/run_record.h"
#include "report/report.h"

namespace tarnock::cli {

int Report(const Options& options, std::ostream& out, std::ostream& err) {
  const std::string target = options.results.empty() ? kDefaultRecordFile : options.results;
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

}  // namespace tarnock::cli
