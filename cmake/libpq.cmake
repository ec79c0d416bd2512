# libpq, the record's way to its PostgreSQL server: Debian's library on Linux, compiled in on
# Windows (libpq_source.cmake). Defines the target PostgreSQL::PostgreSQL.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/libpq_source.cmake)
else()
  find_package(PostgreSQL REQUIRED)
endif()
