# cpp-httplib, the live page's HTTP server: Debian's library on Linux; on Windows its header,
# which holds the whole library, from Debian's source package of the same version and patches.
# Defines the target tarnock::httplib.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/debian_source.cmake)
  tarnock_debian_source(cpp-httplib 0.11.4+ds-1+deb12u1
                        a4dde747bbde7cc9fa62cdf50d61140a0eaefb7f1383497ef2d48daf3bf5f9ec
                        httplib_tree)
  # The header alone, in a folder of its own: the tree's other files stay off the include path.
  set(httplib_include ${PROJECT_BINARY_DIR}/httplib-include)
  file(MAKE_DIRECTORY ${httplib_include})
  file(COPY_FILE ${httplib_tree}/httplib.h ${httplib_include}/httplib.h ONLY_IF_DIFFERENT)
  add_library(tarnock_httplib INTERFACE)
  target_include_directories(tarnock_httplib SYSTEM INTERFACE ${httplib_include})
  target_link_libraries(tarnock_httplib INTERFACE ws2_32)
  # Its licence, which the zip carries.
  set_property(GLOBAL APPEND PROPERTY TARNOCK_COMPILED_IN_LICENSES
               "cpp-httplib|${httplib_tree}/LICENSE")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(tarnock_httplib INTERFACE)
  target_link_libraries(tarnock_httplib INTERFACE PkgConfig::HTTPLIB)
endif()
add_library(tarnock::httplib ALIAS tarnock_httplib)
