# Writes the .def of the Windows DLL and the version script of the shared
# library from the export list, through the compiler's preprocessor. The
# version script has the native rows too, whatever the platform, so the
# export check sees them in every build.
#   cmake -DCOMPILER=... -DSOURCE_DIR=... -DDEF=... -DMAP=... -P export_files.cmake
execute_process(
  COMMAND ${COMPILER} -E -P -x c++ -std=c++20 -I${SOURCE_DIR}/src ${SOURCE_DIR}/src/exports/export_emit.txt
  OUTPUT_VARIABLE rows RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot preprocess the export list")
endif()

set(def "; Export table of veskstat64.dll: every name under its fixed ordinal. Older\n")
string(APPEND def "; names that are the same function as a current one are written NAME = TARGET.\n")
string(APPEND def "LIBRARY \"veskstat64.dll\"\nEXPORTS\n")
set(map "{\n  global:\n")
string(REPLACE "\n" ";" lines "${rows}")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^vesk_export ([0-9]+) ([A-Za-z0-9_]+)$")
    string(APPEND def "  ${CMAKE_MATCH_2} @${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^vesk_shared ([0-9]+) ([A-Za-z0-9_]+) ([A-Za-z0-9_]+)$")
    string(APPEND def "  ${CMAKE_MATCH_2} = ${CMAKE_MATCH_3} @${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^vesk_native ([0-9]+) ([A-Za-z0-9_]+)$")
    # The native libraries' own: in the version script, never in the DLL.
  elseif(line MATCHES "^[ \t]*$")
    continue()
  else()
    message(FATAL_ERROR "export list: unreadable row '${line}'")
  endif()
  string(APPEND map "    ${CMAKE_MATCH_2};\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "export list: no rows")
endif()
string(APPEND map "  local: *;\n};\n")

# Written only when changed, so that nothing relinks for nothing.
foreach(kind def map)
  string(TOUPPER ${kind} var)
  set(old "")
  if(EXISTS ${${var}})
    file(READ ${${var}} old)
  endif()
  if(NOT "${old}" STREQUAL "${${kind}}")
    file(WRITE ${${var}} "${${kind}}")
  endif()
endforeach()
