// The report as a JSON value, for the documents that hold it: the report itself and the live
// page's.
#pragma once

#include <nlohmann/json.hpp>

#include "report/report.h"

namespace tarnock::report {

using Json = nlohmann::ordered_json;

// The report's fields (docs/line.md: Reports).
Json ReportDocument(const Report& report);

}  // namespace tarnock::report
