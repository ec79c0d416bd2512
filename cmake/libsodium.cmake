# libsodium, for the flash files' signatures (Ed25519, BLAKE2b, scrypt, SHA-256): Debian's
# library on Linux. Defines the target tarnock::sodium.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/libsodium_source.cmake)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  add_library(tarnock_sodium INTERFACE)
  target_link_libraries(tarnock_sodium INTERFACE PkgConfig::SODIUM)
  add_library(tarnock::sodium ALIAS tarnock_sodium)
endif()
