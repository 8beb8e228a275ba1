# Install rules and the Debian package.
#
#   cmake --install build --prefix /usr/local      (or DESTDIR=... for staging)
#   cpack --config build/CPackConfig.cmake          (velk_<version>_<arch>.deb)
#
# The programs go to bin/, the board library to share/velk/libs/, the
# firmware to share/velk/firmware/, the manual
# pages (compressed) to share/man/man1/, the README, the examples, the
# copyright and the changelog to share/doc/velk/, bash completion, mvload's
# desktop entry and icon to their places under share/. The installed velk then gets the library's
# installed place written into its stored defaults, through its own -config,
# so it loads the library with no options.
include(GNUInstallDirs)

set(VELK_INSTALL_LIBS_DIR ${CMAKE_INSTALL_DATADIR}/velk/libs)

install(TARGETS velk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(program vboard mvload)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The list file names its members without a folder: velk finds them in libdir.
file(GLOB _velk_library_files ${PROJECT_SOURCE_DIR}/libs/*.c ${PROJECT_SOURCE_DIR}/libs/*.lis
     ${PROJECT_SOURCE_DIR}/libs/*.vkb)
install(FILES ${_velk_library_files} DESTINATION ${VELK_INSTALL_LIBS_DIR})
# velk's own pcode firmware, for mvload to put on a board (when it was built).
if(TARGET velk_firmware)
  install(FILES ${VELK_FIRMWARE_S19} DESTINATION ${CMAKE_INSTALL_DATADIR}/velk/firmware)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.c" PATTERN "*.scenario" PATTERN "README.md")
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/language.md
              ${PROJECT_SOURCE_DIR}/docs/reference.md ${PROJECT_SOURCE_DIR}/docs/files.md
              ${CMAKE_CURRENT_LIST_DIR}/package/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's pictures, where its links look for them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# Manual pages and the changelog go compressed (gzip -n: the same bytes on
# every build).
find_program(VELK_GZIP gzip REQUIRED)
set(_velk_man_pages ${PROJECT_SOURCE_DIR}/docs/man/velk.1 ${PROJECT_SOURCE_DIR}/docs/man/vboard.1)
if(TARGET mvload)
  list(APPEND _velk_man_pages ${PROJECT_SOURCE_DIR}/docs/man/mvload.1)
endif()
set(VELK_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/changelog.in ${PROJECT_BINARY_DIR}/package/changelog @ONLY)
set(_velk_compressed)
foreach(source ${_velk_man_pages} ${PROJECT_BINARY_DIR}/package/changelog)
  get_filename_component(_name ${source} NAME)
  set(_gz ${PROJECT_BINARY_DIR}/package/${_name}.gz)
  add_custom_command(OUTPUT ${_gz} COMMAND ${VELK_GZIP} -9nc ${source} > ${_gz} DEPENDS ${source}
                     VERBATIM)
  list(APPEND _velk_compressed ${_gz})
endforeach()
add_custom_target(velk_package_files ALL DEPENDS ${_velk_compressed})
list(FILTER _velk_compressed INCLUDE REGEX "\\.1\\.gz$")
install(FILES ${_velk_compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/package/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Completion: bash-completion loads a command's file by the command's name.
foreach(program velk mvload vboard)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/velk.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program})
endforeach()
if(TARGET mvload)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/mvload.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/mvload.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Stored defaults of the installed copy. The prefix is read when the install
# runs (cmake --install --prefix may differ from the configured one); the
# file is written under DESTDIR, the path stored is the one without it.
install(CODE "
  set(_libs \"${VELK_INSTALL_LIBS_DIR}\")
  if(NOT IS_ABSOLUTE \"\${_libs}\")
    set(_libs \"\${CMAKE_INSTALL_PREFIX}/\${_libs}\")
  endif()
  set(_bin \"${CMAKE_INSTALL_BINDIR}\")
  if(NOT IS_ABSOLUTE \"\${_bin}\")
    set(_bin \"\${CMAKE_INSTALL_PREFIX}/\${_bin}\")
  endif()
  set(VELK_EXECUTABLE \"\$ENV{DESTDIR}\${_bin}/velk\")
  set(VELK_LIBDIR \"\${_libs}/\")
  set(VELK_LIB \"\${_libs}/lib_mv.lis\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/velk_set_defaults.cmake\")
")

# Debian package. CPack's DEB generator stages the files under DESTDIR with
# the prefix /usr, so the packaged velk stores /usr/share/velk/libs/.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Velk maintainers <velk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "C development environment for 68HC11 robot boards")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "velk compiles a C subset to pcode for 68HC11 boards such as the Morvane\n\
Board, downloads it over a serial line or runs it on its own pcode\n\
simulator, and gives a C> prompt where typed C runs at once. mvload puts\n\
an S19 file onto a board through the chip's bootstrap mode; vboard is a\n\
virtual board on a pseudo-terminal.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs without their debug symbols (the build tree keeps them).
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
include(CPack)
