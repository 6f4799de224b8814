# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUT, the site's page of licences, from TEMPLATE with the notices of the libraries
# whose code the program contains (NOTICES, the package's own file) in place of @NOTICES@,
# as HTML text: a page of the site declares its characters, where a plain text file would be
# read in whatever encoding a server's type leaves the browser to guess.
# The program's own licence (LICENSE, the GPL's text) goes in place of @GPL@ the same way, so
# that the site carries the licence it is given under.
cmake_policy(VERSION 3.25)
function(escaped file out)
  file(READ ${file} text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
escaped(${NOTICES} notices)
escaped(${LICENCE} licence)
file(READ ${TEMPLATE} page)
string(REPLACE "@NOTICES@" "${notices}" page "${page}")
string(REPLACE "@GPL@" "${licence}" page "${page}")
file(WRITE ${OUT} "${page}")
