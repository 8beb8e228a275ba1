# Builds the Debian package and checks what it holds: the programs
# (stripped, all of one version), the library, the firmware, the compressed manual pages,
# the documents, copyright and changelog, completion, mvload's desktop entry,
# a velk whose stored library is /usr's, and no lintian errors.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND cpack --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB deb "${WORK_DIR}/velk_*.deb")
if(NOT rc EQUAL 0 OR NOT deb)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
execute_process(COMMAND dpkg-deb -x "${deb}" "${WORK_DIR}/root" RESULT_VARIABLE rc)
execute_process(COMMAND dpkg-deb -f "${deb}" Package Version Depends OUTPUT_VARIABLE control)
if(NOT rc EQUAL 0 OR NOT control MATCHES "Package: velk")
  message(FATAL_ERROR "unreadable package ${deb}:\n${control}")
endif()
if(NOT control MATCHES "Version: ${VERSION}\n")
  message(FATAL_ERROR "the package is not version ${VERSION}:\n${control}")
endif()
set(root "${WORK_DIR}/root/usr")
set(docdir "${root}/share/doc/velk")
foreach(f usr/bin/velk usr/bin/vboard usr/bin/mvload usr/share/velk/libs/lib_mv.lis
          usr/share/man/man1/velk.1.gz usr/share/man/man1/vboard.1.gz usr/share/man/man1/mvload.1.gz
          usr/share/doc/velk/copyright usr/share/doc/velk/changelog.gz usr/share/doc/velk/README.md
          usr/share/doc/velk/examples/README.md usr/share/doc/velk/examples/hello.c
          usr/share/bash-completion/completions/velk usr/share/bash-completion/completions/mvload
          usr/share/bash-completion/completions/vboard usr/share/applications/mvload.desktop
          usr/share/icons/hicolor/scalable/apps/mvload.svg)
  if(NOT EXISTS "${WORK_DIR}/root/${f}")
    message(FATAL_ERROR "not in the package: ${f}")
  endif()
endforeach()
# The firmware, when this build made it, exactly as built.
if(EXISTS "${BUILD_DIR}/firmware/velk-fw.s19")
  file(SHA256 "${BUILD_DIR}/firmware/velk-fw.s19" built)
  set(packaged_fw "${WORK_DIR}/root/usr/share/velk/firmware/velk-fw.s19")
  if(NOT EXISTS "${packaged_fw}")
    message(FATAL_ERROR "not in the package: usr/share/velk/firmware/velk-fw.s19")
  endif()
  file(SHA256 "${packaged_fw}" packaged)
  if(NOT built STREQUAL packaged)
    message(FATAL_ERROR "the packaged firmware is not the one built")
  endif()
endif()
file(STRINGS "${WORK_DIR}/root/usr/bin/velk" stored REGEX "RATION#")
list(FIND stored "#CONFIGURATION#/usr/share/velk/libs/lib_mv.lis" found)
if(found LESS 0)
  message(FATAL_ERROR "the packaged velk does not name /usr/share/velk/libs/lib_mv.lis:\n${stored}")
endif()

file(GLOB uncompressed "${root}/share/man/man1/*.1")
if(uncompressed)
  message(FATAL_ERROR "manual pages not compressed: ${uncompressed}")
endif()

# Stripped: no symbol table and no debug sections left.
foreach(program velk mvload vboard)
  execute_process(COMMAND readelf -S "${root}/bin/${program}" OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR sections MATCHES "\\.debug_|\\.symtab")
    message(FATAL_ERROR "${program} is not stripped:\n${sections}")
  endif()
endforeach()

# One version: the package's, the programs' and the manual pages'.
foreach(program velk mvload vboard)
  set(flag --version)
  if(program STREQUAL velk)
    set(flag -version)
  endif()
  execute_process(COMMAND "${root}/bin/${program}" ${flag} OUTPUT_VARIABLE said RESULT_VARIABLE rc TIMEOUT 20)
  if(NOT rc EQUAL 0 OR NOT said STREQUAL "${program} ${VERSION}\n")
    message(FATAL_ERROR "${program} ${flag} said \"${said}\" (status ${rc}), the package is ${VERSION}")
  endif()
  execute_process(COMMAND gzip -dc "${root}/share/man/man1/${program}.1.gz" OUTPUT_VARIABLE page)
  if(NOT page MATCHES "^[^\n]*\"velk ${VERSION}\"")
    message(FATAL_ERROR "${program}.1 does not name version ${VERSION}")
  endif()
endforeach()
execute_process(COMMAND gzip -dc "${docdir}/changelog.gz" OUTPUT_VARIABLE changelog)
if(NOT changelog MATCHES "^velk \\(${VERSION}\\)")
  message(FATAL_ERROR "the changelog's first entry is not ${VERSION}:\n${changelog}")
endif()

# The completion file is valid bash and completes what it should.
find_program(BASH bash)
if(BASH)
  file(WRITE "${WORK_DIR}/complete.sh" "
source '${root}/share/bash-completion/completions/velk'
try() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); \"$1\" >/dev/null 2>&1
        _\${1}; printf '%s\\n' \"\${COMPREPLY[*]}\"; }
try velk -po
try velk -port no
try mvload --ver
try vboard --bootstrap --weak
")
  execute_process(COMMAND "${BASH}" "${WORK_DIR}/complete.sh" OUTPUT_VARIABLE completed RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT completed STREQUAL "-port\nnone\n--version\n--weak-eeprom\n")
    message(FATAL_ERROR "completion gave (status ${rc}):\n${completed}")
  endif()
endif()

find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND "${LINTIAN}" "${deb}" OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(said MATCHES "(^|\n)E: ")
    message(FATAL_ERROR "lintian finds errors:\n${said}")
  endif()
else()
  message(STATUS "lintian is not installed: not run")
endif()
