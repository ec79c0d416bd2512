# Windows programs built on Linux run under Wine, in a prefix of this build's own: tests and
# test discovery go through CMAKE_CROSSCOMPILING_EMULATOR. The prefix is made once, at
# configure time (wineboot takes a while; every later start is quick). Its COM port
# TARNOCK_WINE_PORT leads to the link TARNOCK_WINE_PORT_LINK, where the end-to-end tests and
# benchmarks have a Linux tarnock-devsim put its pseudo-terminal.
find_program(TARNOCK_WINE wine REQUIRED)
find_program(TARNOCK_WINEBOOT wineboot REQUIRED)
find_program(TARNOCK_WINESERVER wineserver REQUIRED)
set(TARNOCK_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(TARNOCK_WINE_ENV WINEPREFIX=${TARNOCK_WINEPREFIX} WINEDEBUG=-all)
set(TARNOCK_WINE_PORT COM7)
set(TARNOCK_WINE_PORT_LINK ${PROJECT_BINARY_DIR}/wine-port)
set(made ${TARNOCK_WINEPREFIX}/tarnock-prefix-made)
if(NOT EXISTS ${made})
  message(STATUS "Making the Wine prefix ${TARNOCK_WINEPREFIX}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${TARNOCK_WINE_ENV} ${TARNOCK_WINEBOOT} -i
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "wineboot -i failed (${result})")
  endif()
  # Wine maps its COM ports to Unix devices from this key when its server starts.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${TARNOCK_WINE_ENV} ${TARNOCK_WINE} reg add
                          HKLM\\Software\\Wine\\Ports /v ${TARNOCK_WINE_PORT}
                          /d ${TARNOCK_WINE_PORT_LINK} /f
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "mapping ${TARNOCK_WINE_PORT} in the Wine prefix failed (${result})")
  endif()
  # The registry reaches the prefix's files, and the mapping takes effect, when the server
  # ends.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${TARNOCK_WINE_ENV} ${TARNOCK_WINESERVER} -k)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${TARNOCK_WINE_ENV} ${TARNOCK_WINESERVER} -w)
  file(TOUCH ${made})
endif()
# What Linux-side tests and benchmarks need to run this build's programs under Wine.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/wine-rig.env CONTENT "TARNOCK_WINE=${TARNOCK_WINE}
TARNOCK_WINESERVER=${TARNOCK_WINESERVER}
TARNOCK_WINDOWS_BIN_DIR=${PROJECT_BINARY_DIR}/bin
TARNOCK_WINE_PORT=${TARNOCK_WINE_PORT}
TARNOCK_WINE_PORT_LINK=${TARNOCK_WINE_PORT_LINK}
WINEPREFIX=${TARNOCK_WINEPREFIX}
WINEDEBUG=-all
")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${TARNOCK_WINE_ENV} ${TARNOCK_WINE})
