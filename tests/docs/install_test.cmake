# Installs into a fresh prefix and checks that the installed velk loads the
# installed library with no options, from a folder that has no libs/ of its own.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed:\n${out}")
endif()

foreach(f bin/velk bin/vboard share/velk/libs/lib_mv.lis share/velk/libs/mv_text.c
          share/man/man1/velk.1 share/man/man1/vboard.1)
  if(NOT EXISTS "${PREFIX}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
if(EXISTS "${PREFIX}/bin/velk.bak")
  message(FATAL_ERROR "the backup of -config was left in bin/")
endif()

set(elsewhere "${PREFIX}/empty-folder")
file(MAKE_DIRECTORY "${elsewhere}")
file(WRITE "${elsewhere}/typed" "list files\nstrlen(\"four\");\n")
execute_process(COMMAND "${PREFIX}/bin/velk" -port none
                WORKING_DIRECTORY "${elsewhere}" INPUT_FILE "${elsewhere}/typed"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 60)
set(want "Loading ${PREFIX}/share/velk/libs/lib_mv.lis.\n")
string(FIND "${out}" "${want}" at_list)
string(FIND "${out}" "C> list files\nmv_time.c\nmv_math.c\nmv_text.c\nmv_random.c\n" at_files)
string(FIND "${out}" "Returned <int> 4\n" at_result)
if(NOT rc EQUAL 0 OR at_list LESS 0 OR at_files LESS 0 OR at_result LESS 0)
  message(FATAL_ERROR "the installed velk did not load its library (status ${rc}):\n${out}")
endif()
