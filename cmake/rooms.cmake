# A room is one library whose headers are included by folder ("link/device_link.h") from an
# include root that holds its folders alone: a room that does not link it cannot find them, so
# a lower room that includes a higher one does not build.

# tarnock_room_root(<target> <folders under src>): <target>'s include root, made of its folders.
function(tarnock_room_root target)
  set(root ${PROJECT_BINARY_DIR}/rooms/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# tarnock_room(<name> FOLDERS <folders under src> [LINKS <rooms>] [USES <libraries>])
# The room tarnock_<name>: every .cpp of its folders but main.cpp (*_win32.cpp on Windows only,
# *_posix.cpp and *_linux.cpp everywhere else), linked PRIVATE to the rooms below it and PUBLIC
# to the outside libraries its headers include.
function(tarnock_room name)
  cmake_parse_arguments(PARSE_ARGV 1 room "" "" "FOLDERS;LINKS;USES")
  set(sources)
  foreach(folder ${room_FOLDERS})
    file(GLOB folder_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_(posix|linux)\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(tarnock_${name} STATIC ${sources})
  tarnock_room_root(tarnock_${name} ${room_FOLDERS})
  target_link_libraries(tarnock_${name} PRIVATE ${room_LINKS} PUBLIC ${room_USES})
endfunction()
