// The report as a JSON value, for the documents that hold it: the report itself and the live
// page's.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "report/report.h"

namespace tarnock::report {

using Json = nlohmann::ordered_json;

// A text, or null where it is empty (unknown).
inline Json TextOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

// The report's fields (docs/line.md: Reports).
Json ReportDocument(const Report& report);

}  // namespace tarnock::report
