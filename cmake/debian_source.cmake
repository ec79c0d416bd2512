# tarnock_debian_source(SOURCE VERSION DSC_SHA256 TREE_VARIABLE): the tree of Debian's source
# package SOURCE at VERSION, its patches applied, unpacked once into the build folder; its path
# goes into TREE_VARIABLE. Only the .dsc's SHA-256 is pinned (taken from `apt-get source`, which
# checked the .dsc against the Release file signed with Debian's archive key); every other file
# of the package is fetched from Debian's archive and used only when its SHA-256 is the one the
# .dsc lists, and dpkg-source checks them against the .dsc again as it unpacks. A mismatch
# stops the build with both checksums named and removes the file. Later configure runs, and
# the tests, need no network.
include(${CMAKE_CURRENT_LIST_DIR}/fetch_verified.cmake)

function(tarnock_debian_source source version dsc_sha256 tree_variable)
  string(REGEX MATCH "^(lib)?." pool_prefix ${source})
  set(pool https://deb.debian.org/debian/pool/main/${pool_prefix}/${source})
  set(folder ${PROJECT_BINARY_DIR}/debian-source/${source})
  # Named by the .dsc's checksum: a tree made from another package is never taken for it.
  set(tree ${folder}/${dsc_sha256})
  set(${tree_variable} ${tree} PARENT_SCOPE)
  if(EXISTS ${tree}/debian/control)
    return()
  endif()
  set(dsc ${folder}/${source}_${version}.dsc)
  tarnock_fetch_verified("${source} source package" ${pool}/${source}_${version}.dsc
                         ${dsc_sha256} ${dsc})
  # The .dsc's Checksums-Sha256 lines: " <sha256> <size> <file>".
  file(STRINGS ${dsc} listed REGEX "^ [0-9a-f]+ [0-9]+ [^ ]+$")
  foreach(line ${listed})
    string(REGEX MATCH "^ ([0-9a-f]+) [0-9]+ ([^ ]+)$" parts "${line}")
    string(LENGTH "${CMAKE_MATCH_1}" digits)
    if(digits EQUAL 64)
      tarnock_fetch_verified("${source} source file" ${pool}/${CMAKE_MATCH_2} ${CMAKE_MATCH_1}
                             ${folder}/${CMAKE_MATCH_2})
    endif()
  endforeach()
  file(REMOVE_RECURSE ${tree} ${tree}.part)
  execute_process(COMMAND dpkg-source --no-copy -x ${dsc} ${tree}.part
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-source could not unpack ${dsc}:\n${output}")
  endif()
  file(RENAME ${tree}.part ${tree})
endfunction()
