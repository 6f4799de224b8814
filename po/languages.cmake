# SPDX-License-Identifier: GPL-3.0-or-later
# The languages of the catalogs, as po/LINGUAS names them (KIRVETH_LANGUAGES), and their files
# (KIRVETH_CATALOGS): for the native build, which compiles them, and the browser's, which
# bakes their characters and copies them beside the page.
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
