# CLI11 and nlohmann-json are header-only, so a cross build can use Debian's copies. Their
# folders are linked into a private include folder: putting the host's /usr/include on a
# cross compiler's path would let the host's C library headers in.
set(header_root ${PROJECT_BINARY_DIR}/header-only)
foreach(folder CLI nlohmann)
  file(MAKE_DIRECTORY ${header_root})
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: make deps installs it")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${header_root}/${folder} SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${header_root})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${header_root})
