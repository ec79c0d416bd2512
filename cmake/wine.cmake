# Windows programs built on Linux run under Wine, in a prefix of this build's own: tests and
# test discovery go through CMAKE_CROSSCOMPILING_EMULATOR. The prefix is made once, at
# configure time (wineboot takes a while; every later start is quick).
find_program(TARNOCK_WINE wine REQUIRED)
find_program(TARNOCK_WINEBOOT wineboot REQUIRED)
find_program(TARNOCK_WINESERVER wineserver REQUIRED)
set(TARNOCK_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(TARNOCK_WINE_ENV WINEPREFIX=${TARNOCK_WINEPREFIX} WINEDEBUG=-all)
if(NOT EXISTS ${TARNOCK_WINEPREFIX}/system.reg)
  message(STATUS "Making the Wine prefix ${TARNOCK_WINEPREFIX}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${TARNOCK_WINE_ENV} ${TARNOCK_WINEBOOT} -i
                  RESULT_VARIABLE wineboot_result OUTPUT_QUIET ERROR_QUIET)
  if(NOT wineboot_result EQUAL 0)
    message(FATAL_ERROR "wineboot -i failed (${wineboot_result})")
  endif()
  # The registry reaches the prefix's files when the server ends.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${TARNOCK_WINE_ENV} ${TARNOCK_WINESERVER} -w)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${TARNOCK_WINE_ENV} ${TARNOCK_WINE})
