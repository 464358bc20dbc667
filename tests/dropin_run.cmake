# One run of the drop-in application against the simulated library with its
# variables set, as CTest runs it: checks the exit status, the lines the
# application printed, the library's reports on standard error (every line
# that starts with "veskstat: ") and the page files.
#
#   APP       the application's command, words separated by "|"
#   CHECK     the page checker's command, words separated by "|"
#   PAGES     the argument of the application: pages to print
#   LIST, FAULT               VESKSTAT_SIMULATE and VESKSTAT_SIMULATE_FAULT
#   OUT_DIR   the page folder; OUT_VALUE how the application names it
#   OUT_BLOCKED  ON: a file stands where the folder would be made
#   EXIT      the exit status expected
#   LINES     regular expressions, separated by "|", each matching a line
#             of the output
#   REPORT    a regular expression the one report must match; empty: none
#   SERIAL, FILES  the page files expected: FILES pages of printer SERIAL
#                  (0: no page file)

string(REPLACE "|" ";" app "${APP}")
string(REPLACE "|" ";" check "${CHECK}")
string(REPLACE "|" ";" lines "${LINES}")

file(REMOVE_RECURSE "${OUT_DIR}")
if(OUT_BLOCKED)
  file(WRITE "${OUT_DIR}" "a file where the page folder would be\n")
endif()

set(ENV{VESKSTAT_SIMULATE} "${LIST}")
set(ENV{VESKSTAT_SIMULATE_FAULT} "${FAULT}")
set(ENV{VESKSTAT_SIMULATE_OUT} "${OUT_VALUE}")
execute_process(COMMAND ${app} ${PAGES} RESULT_VARIABLE status OUTPUT_VARIABLE output
                ERROR_VARIABLE errors TIMEOUT 300)
string(REPLACE "\r" "" output "${output}")
string(REPLACE "\r" "" errors "${errors}")
message(STATUS "output:\n${output}standard error:\n${errors}")

# Lines as list items, semicolons (list separators) turned into commas:
# the expressions match them with ".".
string(REPLACE ";" "," output_lines "${output}")
string(REPLACE ";" "," error_lines "${errors}")
string(REGEX REPLACE "\n$" "" output_lines "${output_lines}")
string(REPLACE "\n" ";" output_lines "${output_lines}")
string(REPLACE "\n" ";" error_lines "${error_lines}")

set(failures "")
if(NOT "${status}" STREQUAL "${EXIT}")
  string(APPEND failures "exit status ${status}, expected ${EXIT}\n")
endif()
foreach(expected IN LISTS lines)
  set(found OFF)
  foreach(line IN LISTS output_lines)
    if(line MATCHES "${expected}")
      set(found ON)
    endif()
  endforeach()
  if(NOT found)
    string(APPEND failures "no output line matches \"${expected}\"\n")
  endif()
endforeach()

set(reports "")
foreach(line IN LISTS error_lines)
  if(line MATCHES "^veskstat: ")
    list(APPEND reports "${line}")
  endif()
endforeach()
list(LENGTH reports report_count)
if(REPORT STREQUAL "")
  if(report_count GREATER 0)
    string(APPEND failures "unexpected reports: ${reports}\n")
  endif()
elseif(NOT report_count EQUAL 1)
  string(APPEND failures "${report_count} reports, expected exactly one\n")
elseif(NOT reports MATCHES "${REPORT}")
  string(APPEND failures "the report does not match \"${REPORT}\"\n")
endif()

if(FILES GREATER 0)
  execute_process(COMMAND ${check} "${OUT_VALUE}" ${SERIAL} ${FILES} RESULT_VARIABLE checked
                  OUTPUT_VARIABLE check_output ERROR_VARIABLE check_output TIMEOUT 300)
  string(REPLACE "\r" "" check_output "${check_output}")
  message(STATUS "page files:\n${check_output}")
  if(NOT checked EQUAL 0)
    string(APPEND failures "the page files are not the expected ones\n")
  endif()
elseif(IS_DIRECTORY "${OUT_DIR}")
  file(GLOB written "${OUT_DIR}/*")
  if(written)
    string(APPEND failures "page files written: ${written}\n")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
