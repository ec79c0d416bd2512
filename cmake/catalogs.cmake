# The catalogs of people's texts, compiled (msgfmt, which checks them) and built into the
# common room, so each program carries its languages and stays one file.
find_program(MSGFMT msgfmt REQUIRED)
foreach(entry "de;German")
  list(GET entry 0 language)
  list(GET entry 1 function)
  set(po ${PROJECT_SOURCE_DIR}/po/${language}.po)
  set(mo ${PROJECT_BINARY_DIR}/po/${language}.mo)
  set(source ${PROJECT_BINARY_DIR}/po/catalog_${language}.cpp)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/po
    COMMAND ${MSGFMT} --check --output-file=${mo} ${po}
    DEPENDS ${po} VERBATIM)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DMO=${mo} -DNAME=${function} -DOUT=${source}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_catalog.cmake
    DEPENDS ${mo} ${PROJECT_SOURCE_DIR}/cmake/embed_catalog.cmake VERBATIM)
  target_sources(tarnock_common PRIVATE ${source})
endforeach()
