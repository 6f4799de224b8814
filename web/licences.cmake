# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUT, the site's page of licences, from TEMPLATE with the notices of the libraries
# whose code the program contains (NOTICES, the package's own file) in place of @NOTICES@,
# as HTML text: a page of the site declares its characters, where a plain text file would be
# read in whatever encoding a server's type leaves the browser to guess.
cmake_policy(VERSION 3.25)
file(READ ${NOTICES} notices)
string(REPLACE "&" "&amp;" notices "${notices}")
string(REPLACE "<" "&lt;" notices "${notices}")
string(REPLACE ">" "&gt;" notices "${notices}")
string(STRIP "${notices}" notices)
file(READ ${TEMPLATE} page)
string(REPLACE "@NOTICES@" "${notices}" page "${page}")
file(WRITE ${OUT} "${page}")
