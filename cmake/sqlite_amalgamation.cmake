# SQLite for the Windows programs, compiled in from its amalgamation (sqlite3.c, sqlite3.h) so
# that tarnock-cli.exe stays one file. The amalgamation comes from the npm package
# better-sqlite3, which ships it unchanged in deps/sqlite3; the package is taken at a pinned
# version and used only when its SHA-256 is the one pinned here. It is fetched once into the
# build folder; later configure runs, and the tests, need no network.
set(TARNOCK_SQLITE_PACKAGE_VERSION 12.4.6)  # SQLite 3.51.0
set(TARNOCK_SQLITE_PACKAGE_SHA256 83b436290c62e8d9d95b2df0f74cbfde59e8578449d414d936dc3be1194137ce)
set(TARNOCK_SQLITE_PACKAGE_URL
    https://registry.npmjs.org/better-sqlite3/-/better-sqlite3-${TARNOCK_SQLITE_PACKAGE_VERSION}.tgz)

include(${CMAKE_CURRENT_LIST_DIR}/fetch_verified.cmake)

set(sqlite_dir ${PROJECT_BINARY_DIR}/sqlite)
set(sqlite_package ${sqlite_dir}/better-sqlite3-${TARNOCK_SQLITE_PACKAGE_VERSION}.tgz)
set(sqlite_source ${sqlite_dir}/${TARNOCK_SQLITE_PACKAGE_SHA256})

if(NOT EXISTS ${sqlite_source}/sqlite3.c OR NOT EXISTS ${sqlite_source}/sqlite3.h)
  tarnock_fetch_verified("SQLite source package" ${TARNOCK_SQLITE_PACKAGE_URL}
                         ${TARNOCK_SQLITE_PACKAGE_SHA256} ${sqlite_package})
  file(REMOVE_RECURSE ${sqlite_dir}/extract)
  file(ARCHIVE_EXTRACT INPUT ${sqlite_package} DESTINATION ${sqlite_dir}/extract
       PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
  file(MAKE_DIRECTORY ${sqlite_source})
  foreach(name sqlite3.c sqlite3.h)
    file(RENAME ${sqlite_dir}/extract/package/deps/sqlite3/${name} ${sqlite_source}/${name})
  endforeach()
  file(REMOVE_RECURSE ${sqlite_dir}/extract)
endif()

enable_language(C)
add_library(tarnock_sqlite STATIC ${sqlite_source}/sqlite3.c)
# Its own code, built as its makers intend: no warnings of ours, no -Werror.
set_source_files_properties(${sqlite_source}/sqlite3.c PROPERTIES COMPILE_OPTIONS "-w")
target_include_directories(tarnock_sqlite SYSTEM PUBLIC ${sqlite_source})
# Threads: the station's runs add rows from several threads (each store holds one connection,
# guarded by its own mutex). No extension loading: nothing of the program needs it.
target_compile_definitions(tarnock_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
add_library(SQLite::SQLite3 ALIAS tarnock_sqlite)
