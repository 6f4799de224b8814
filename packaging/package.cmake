# Installation and the Debian package: both programs, the desktop entry with its launcher,
# the icon, the AppStream metainfo, the manual pages and the package's documentation.
# `bash scripts/package` builds the package (CPack's DEB generator) in a tree of its own.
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
  foreach(file org.kirveth.kirveth.desktop org.kirveth.kirveth.metainfo.xml)
    configure_file(${kirveth_pkg_src}/${file}.in ${kirveth_pkg_out}/${file} @ONLY)
  endforeach()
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
endif()

# The manual pages and the changelog, compressed as Debian keeps them (-n: no time stamp,
# so that the same sources give the same package).
find_program(KIRVETH_GZIP gzip REQUIRED)
set(kirveth_docs)
foreach(page IN LISTS kirveth_pages)
  configure_file(${kirveth_pkg_src}/${page}.1.in ${kirveth_pkg_out}/${page}.1 @ONLY)
  list(APPEND kirveth_docs ${kirveth_pkg_out}/${page}.1.gz)
  install(FILES ${kirveth_pkg_out}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${kirveth_pkg_src}/changelog ${kirveth_pkg_out}/changelog COPYONLY)
list(APPEND kirveth_docs ${kirveth_pkg_out}/changelog.gz)
foreach(doc IN LISTS kirveth_docs)
  string(REGEX REPLACE "\\.gz$" "" plain ${doc})
  add_custom_command(OUTPUT ${doc} COMMAND ${KIRVETH_GZIP} -9nkf ${plain} DEPENDS ${plain}
                     VERBATIM)
endforeach()
add_custom_target(kirveth_docs ALL DEPENDS ${kirveth_docs})
install(FILES ${kirveth_pkg_out}/changelog.gz ${kirveth_pkg_src}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kirveth)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The KIRVETH developers <kirveth@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "evolution at one gene locus in a finite population")
set(CPACK_PACKAGE_DESCRIPTION
    "KIRVETH teaches evolution by letting students watch it happen: one gene locus
with two alleles, A1 and A2, in a finite diploid population whose genotypes
differ in fertility. A single new A1 is introduced again and again; every
generation is plotted, and takeovers, dieouts and crashes are counted and
timed into a report.

The package holds kirveth, the simulation in one window (or headless), and
kirveth-batch, ensembles of series without a window on every core, with the
theory beside the simulated takeover proportion.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries from the binaries themselves (dpkg-shlibdeps); the font that the window's
# text is drawn with is found through fontconfig at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2 | fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
