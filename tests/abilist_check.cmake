# The build's export check fails on a table with one ordinal, one name or one
# shared entry point changed, naming the lines and how to update on purpose;
# and abi-update turns the changed table back into the checked-in one.
#   cmake -DCHECKER=... -DTABLE=... -DDEF=... -DMAP=... -DDUMP=... -DSHIPPED=... -DSIMULATED=...
#         -DBUILD_DIR=... -DWORK=... -P abilist_check.cmake
file(READ "${TABLE}" pinned)
file(MAKE_DIRECTORY "${WORK}")
set(doctored "${WORK}/veskstat64.abilist")

# Sections that show a line: the list's, then the shipped and the simulated
# library's; the libraries' ordinals only in the DLL.
set(ordered 1)
if(DUMP MATCHES "objdump")
  set(ordered 3)
endif()
# A native row: in the list's section, and natively in both libraries'.
set(native 3)
if(DUMP MATCHES "objdump")
  set(native 1)
endif()
# what | row of the table | changed to | COUNT:LINE the report must show (regexes)
set(cases
  "ordinal|58 CancelPrint|250 CancelPrint|${ordered}:-250 CancelPrint|${ordered}:\\+58 CancelPrint"
  "name|58 CancelPrint|58 CancelPrintEx|3:-(58 )?CancelPrintEx|3:\\+(58 )?CancelPrint"
  "shared entry point|27 LgSetCommand = SetCommand|27 LgSetCommand = GetCommandEX|3:-(27 )?LgSetCommand = GetCommandEX|2:\\+(27 )?LgSetCommand"
  "native name|native VeskGetErrorText|native VeskErrorText|${native}:-(native )?VeskErrorText|${native}:\\+(native )?VeskGetErrorText")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields what row changed)
  string(FIND "${pinned}" "\n${row}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "the table has no row '${row}'")
  endif()
  string(REPLACE "\n${row}\n" "\n${changed}\n" text "${pinned}")
  file(WRITE "${doctored}" "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DMODE=check -DTABLE=${doctored} -DDEF=${DEF} -DMAP=${MAP}
    -DDUMP=${DUMP} -DSHIPPED=${SHIPPED} -DSIMULATED=${SIMULATED} -DBUILD_DIR=${BUILD_DIR}
    -P ${CHECKER} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT failed)
    message(FATAL_ERROR "a changed ${what} passes the check")
  endif()
  string(REPLACE ";" "," lines "${out}")
  string(REPLACE "\n" ";" lines "${lines}")
  string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" build_dir "${BUILD_DIR}")
  list(APPEND fields "1:cmake --build ${build_dir} --target abi-update")
  foreach(field IN LISTS fields)
    string(REGEX MATCH "^([0-9]+):(.*)$" ignored "${field}")
    set(count ${CMAKE_MATCH_1})
    set(pattern "^ +${CMAKE_MATCH_2}$")
    set(matching ${lines})
    list(FILTER matching INCLUDE REGEX "${pattern}")
    list(LENGTH matching found)
    if(NOT found EQUAL count)
      message(FATAL_ERROR "a changed ${what}: ${found} lines '${pattern}', not ${count}:\n${out}")
    endif()
  endforeach()
  message(STATUS "a changed ${what} fails the check")
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DMODE=update -DTABLE=${doctored} -DDEF=${DEF} -DMAP=${MAP}
  -P ${CHECKER} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(READ "${doctored}" updated)
if(failed OR NOT updated STREQUAL pinned)
  message(FATAL_ERROR "abi-update does not give the checked-in table back:\n${out}")
endif()
