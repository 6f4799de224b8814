# SPDX-License-Identifier: GPL-3.0-or-later
# The languages of the catalogs, as po/LINGUAS names them (KIRVETH_LANGUAGES), and their files
# (KIRVETH_CATALOGS): for the native build, which compiles them, and the browser's, which
# bakes their characters and copies them beside the page. kirveth_compile_catalog is the one
# rule by which both compile a catalog.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/LINGUAS linguas REGEX "^[^#]")
set(KIRVETH_LANGUAGES)
set(KIRVETH_CATALOGS)
foreach(line IN LISTS linguas)
  string(REGEX MATCHALL "[^ \t]+" names "${line}")
  foreach(language IN LISTS names)
    list(APPEND KIRVETH_LANGUAGES ${language})
    list(APPEND KIRVETH_CATALOGS ${CMAKE_CURRENT_LIST_DIR}/${language}.po)
  endforeach()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/LINGUAS)

# Compiles LANGUAGE's catalog into the file MO (its folder made first) with msgfmt, which checks
# it as it compiles: a format that differs from its message's fails the build. msgfmt runs on
# the building machine, so it is never looked for in a cross build's root.
find_program(KIRVETH_MSGFMT msgfmt REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(KIRVETH_PO_DIR ${CMAKE_CURRENT_LIST_DIR})
function(kirveth_compile_catalog language mo comment)
  get_filename_component(folder ${mo} DIRECTORY)
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${KIRVETH_MSGFMT} --check -o ${mo} ${KIRVETH_PO_DIR}/${language}.po
    DEPENDS ${KIRVETH_PO_DIR}/${language}.po
    COMMENT "${comment}" VERBATIM)
endfunction()
