# Writes the library folder and the library list into the stored defaults
# of an installed velk, by running that velk's own -config with the keys a
# user would type: the four blocks come in the order editor, libdir, lib,
# port; Enter keeps a value, Ctrl-A Ctrl-K clears it, Ctrl-Q makes the next
# character plain text (so blanks and "!" in a path are not editor keys).
#
# In:  VELK_EXECUTABLE (the file to edit), VELK_LIBDIR, VELK_LIB.
# Usable from install(CODE) or as cmake -DVELK_EXECUTABLE=... -P this file.
foreach(v VELK_EXECUTABLE VELK_LIBDIR VELK_LIB)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "velk_set_defaults: ${v} is not set")
  endif()
endforeach()

string(ASCII 1 _ctrl_a)
string(ASCII 11 _ctrl_k)
string(ASCII 17 _ctrl_q)

function(_velk_typed_value text out)
  set(keys "${_ctrl_a}${_ctrl_k}")
  string(LENGTH "${text}" n)
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      string(SUBSTRING "${text}" ${i} 1 c)
      string(APPEND keys "${_ctrl_q}${c}")
    endforeach()
  endif()
  set(${out} "${keys}\n" PARENT_SCOPE)
endfunction()

_velk_typed_value("${VELK_LIBDIR}" _libdir_keys)
_velk_typed_value("${VELK_LIB}" _lib_keys)

get_filename_component(_dir "${VELK_EXECUTABLE}" DIRECTORY)
get_filename_component(_name "${VELK_EXECUTABLE}" NAME_WE)
set(_keys_file "${_dir}/.${_name}-config-keys")
file(WRITE "${_keys_file}" "\n${_libdir_keys}${_lib_keys}\n")

message(STATUS "Storing library ${VELK_LIB} in ${VELK_EXECUTABLE}")
execute_process(COMMAND "${VELK_EXECUTABLE}" -config
                INPUT_FILE "${_keys_file}"
                OUTPUT_VARIABLE _out ERROR_VARIABLE _out
                RESULT_VARIABLE _rc)
file(REMOVE "${_keys_file}")
# -config backs the program up beside it first; the package has no use for that.
file(REMOVE "${_dir}/${_name}.bak")

if(_out MATCHES "String too long")
  message(FATAL_ERROR "The library path ${VELK_LIB} is longer than velk's stored "
          "defaults hold (91 characters for the folder, 102 for the list): "
          "install under a shorter prefix.")
endif()
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "Finished configuring")
  message(FATAL_ERROR "velk -config failed (${_rc}):\n${_out}")
endif()
# Each block reads as the marker run together with its value.
file(STRINGS "${VELK_EXECUTABLE}" _stored REGEX "RATION#")
list(FIND _stored "#CONFIGURATION#${VELK_LIB}" _found)
if(_found LESS 0)
  message(FATAL_ERROR "velk -config did not store ${VELK_LIB}:\n${_out}")
endif()
