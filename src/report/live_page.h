// The live page's files: a page, its style and its script, all served from the program, so the
// page fetches nothing from elsewhere and its policy can forbid it.
#pragma once

#include <string_view>
#include <vector>

namespace tarnock::report {

struct PageFile {
  std::string_view path;  // as requested: "/", "/line.css"
  std::string_view type;  // its Content-Type
  std::string_view body;
};

const std::vector<PageFile>& LivePageFiles();

}  // namespace tarnock::report
