// The compiled catalogs (po/<language>.po, made .mo at build time), built into the program.
#pragma once

#include <string_view>

namespace tarnock::catalogs {

std::string_view German();

}  // namespace tarnock::catalogs
