# SPDX-License-Identifier: GPL-3.0-or-later
# Installation: both programs, the desktop entry with its launcher, the icon, the AppStream
# metainfo (both in every language of the catalogs) and the manual pages. The Debian package
# (debian/, built by `bash scripts/package`) installs these with CMake's install rules and adds
# the changelog and the copyright file.
include(GNUInstallDirs)

set(KIRVETH_RELEASE_DATE "2026-12-24")  # of this version: manual pages, metainfo
set(kirveth_pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(kirveth_pkg_out ${PROJECT_BINARY_DIR}/packaging)

install(TARGETS kirveth-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(kirveth_pages kirveth-batch)
if(TARGET kirveth)
  install(TARGETS kirveth RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND kirveth_pages kirveth)

  # The menu starts the program through a launcher that gives it a working directory of its
  # own for the analysis files (see the launcher).
  set(KIRVETH_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/kirveth)
  set(KIRVETH_LAUNCHER ${CMAKE_INSTALL_FULL_LIBEXECDIR}/kirveth/kirveth-desktop)
  configure_file(${kirveth_pkg_src}/kirveth-desktop.in ${kirveth_pkg_out}/kirveth-desktop @ONLY)
  # The menu entry's and the metainfo's texts in every language of the catalogs (po/), each
  # merged into its file by msgfmt from the configured English one.
  set(translated)
  foreach(file org.kirveth.kirveth.desktop org.kirveth.kirveth.metainfo.xml)
    # The notes to translators are the template's, not the installed file's.
    file(READ ${kirveth_pkg_src}/${file}.in english)
    string(REGEX REPLACE "# TRANSLATORS:[^\n]*\n" "" english "${english}")
    file(CONFIGURE OUTPUT ${kirveth_pkg_out}/english/${file} CONTENT "${english}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kirveth_pkg_src}/${file}.in)
    if(file MATCHES "desktop$")
      set(mode --desktop)
    else()
      set(mode --xml)
    endif()
    add_custom_command(
      OUTPUT ${kirveth_pkg_out}/${file}
      COMMAND ${KIRVETH_MSGFMT} ${mode} --template=${kirveth_pkg_out}/english/${file}
              -d ${PROJECT_SOURCE_DIR}/po -o ${kirveth_pkg_out}/${file}
      DEPENDS ${kirveth_pkg_out}/english/${file} ${KIRVETH_CATALOGS} ${PROJECT_SOURCE_DIR}/po/LINGUAS
      COMMENT "Translating ${file}" VERBATIM)
    list(APPEND translated ${kirveth_pkg_out}/${file})
  endforeach()
  add_custom_target(kirveth_menu_entry ALL DEPENDS ${translated})
  install(PROGRAMS ${kirveth_pkg_out}/kirveth-desktop
          DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kirveth)
  install(FILES ${kirveth_pkg_out}/org.kirveth.kirveth.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${kirveth_pkg_out}/org.kirveth.kirveth.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The PNG is rendered from the SVG (rsvg-convert -w 64 -h 64 kirveth.svg) and committed.
  install(FILES ${kirveth_pkg_src}/kirveth.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${kirveth_pkg_src}/kirveth-64.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME kirveth.png)
  # The window's icon for the program run from the build tree, which looks beside itself
  # when the icon is not installed (kit/window_identity.h).
  get_target_property(kirveth_program_dir kirveth BINARY_DIR)
  configure_file(${kirveth_pkg_src}/kirveth-64.png ${kirveth_program_dir}/kirveth.png COPYONLY)
endif()

# The manual pages, compressed as Debian keeps them (-n: no time stamp, so that the same
# sources give the same package). The changelog and the copyright file are the Debian
# package's own (debian/), installed by debhelper.
find_program(KIRVETH_GZIP gzip REQUIRED)
set(kirveth_docs)
foreach(page IN LISTS kirveth_pages)
  configure_file(${kirveth_pkg_src}/${page}.1.in ${kirveth_pkg_out}/${page}.1 @ONLY)
  list(APPEND kirveth_docs ${kirveth_pkg_out}/${page}.1.gz)
  install(FILES ${kirveth_pkg_out}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
foreach(doc IN LISTS kirveth_docs)
  string(REGEX REPLACE "\\.gz$" "" plain ${doc})
  add_custom_command(OUTPUT ${doc} COMMAND ${KIRVETH_GZIP} -9nkf ${plain} DEPENDS ${plain}
                     VERBATIM)
endforeach()
add_custom_target(kirveth_docs ALL DEPENDS ${kirveth_docs})
