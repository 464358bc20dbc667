# The exports pinned outside the export list. MODE=check compares the
# checked-in table with the .def the export list gave and with what the built
# libraries export, and fails naming the lines that differ; MODE=update
# rewrites the table from the .def, and is run only on purpose.
#   cmake -DMODE=check -DTABLE=... -DDEF=... -DMAP=... -DDUMP=nm|objdump -DSHIPPED=...
#         -DSIMULATED=... -DBUILD_DIR=... [-DSTAMP=...] -P abilist.cmake
#   cmake -DMODE=update -DTABLE=... -DDEF=... -DMAP=... -P abilist.cmake
# Natively the libraries have no ordinals: their names are compared, and the
# "= TARGET" of a row holds when both names have the same address; in the
# DLL, ordinals and names, and the same export RVA for "= TARGET". The
# native libraries' own exports (the version script's names the .def lacks)
# are rows "native NAME", which the DLL must not have.

cmake_minimum_required(VERSION 3.25)

set(header [=[
# The exports of veskstat64.dll as applications are built against them, one
# line each by ordinal: ORDINAL NAME, and "= TARGET" where the name is a second
# name of another export's entry point; "native NAME" where only the native
# libraries export the name. libveskstat.so exports every name here.
# Every build compares this table with the export list and with the built
# libraries (shipped and simulated) and fails on any difference. Changing an
# ordinal or a name breaks the applications built against the library: after
# a change that is meant, rewrite the table from the build with
#   cmake --build <build dir> --target abi-update
# and commit it with the change.
]=])

# Rows "ORDINAL NAME", "ORDINAL NAME = TARGET" or "native NAME", by ordinal,
# from the table or from the .def; a row no pattern reads, or a second use of
# an ordinal or a name, is an error.
function(read_rows file kind result)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing")
  endif()
  file(READ "${file}" text)
  # No list separators inside a line (the .def's comments start with one).
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(rows "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(kind STREQUAL "def")
      if(line MATCHES "^  ([A-Za-z0-9_]+)( = [A-Za-z0-9_]+)? @([1-9][0-9]*)$")
        set(row "${CMAKE_MATCH_3} ${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
      elseif(line MATCHES "^(,.*|LIBRARY .*|EXPORTS|)$")
        continue()
      else()
        message(FATAL_ERROR "${file}:${number}: unreadable line '${line}'")
      endif()
    else()
      if(line MATCHES "^([1-9][0-9]*) ([A-Za-z0-9_]+)( = ([A-Za-z0-9_]+))?$" OR
         line MATCHES "^native [A-Za-z0-9_]+$")
        set(row "${line}")
      elseif(line MATCHES "^(#.*)?$")
        continue()
      else()
        message(FATAL_ERROR "${file}:${number}: unreadable line '${line}': "
                            "ORDINAL NAME, ORDINAL NAME = TARGET or native NAME")
      endif()
    endif()
    string(REGEX MATCH "^([0-9]+|native) ([A-Za-z0-9_]+)" ignored "${row}")
    set(keys name_${CMAKE_MATCH_2})
    if(NOT CMAKE_MATCH_1 STREQUAL "native")
      list(APPEND keys ordinal_${CMAKE_MATCH_1})
    endif()
    foreach(key IN LISTS keys)
      if(DEFINED seen_${key})
        message(FATAL_ERROR "${file}:${number}: '${row}' reuses the ${key} of line ${seen_${key}}")
      endif()
      set(seen_${key} ${number})
    endforeach()
    list(APPEND rows "${row}")
  endforeach()
  list(SORT rows COMPARE NATURAL)
  set(${result} "${rows}" PARENT_SCOPE)
endfunction()

# "-" the rows of the table the other side lacks, "+" the other side's rows
# the table lacks, by ordinal (or name), appended to the report under a
# heading.
function(compare heading table other)
  set(keyed "")
  foreach(row IN LISTS table)
    if(NOT row IN_LIST other)
      string(REGEX MATCH "^[^ ]+" key "${row}")
      list(APPEND keyed "${key} 0 -${row}")
    endif()
  endforeach()
  foreach(row IN LISTS other)
    if(NOT row IN_LIST table)
      string(REGEX MATCH "^[^ ]+" key "${row}")
      list(APPEND keyed "${key} 1 +${row}")
    endif()
  endforeach()
  if(keyed)
    list(SORT keyed COMPARE NATURAL)
    list(TRANSFORM keyed REPLACE "^[^ ]+ [01] " "    ")
    list(JOIN keyed "\n" lines)
    set(report "${report}  ${heading}:\n${lines}\n" PARENT_SCOPE)
  endif()
endfunction()

# A built library's rows: natively "NAME", in the DLL "ORDINAL NAME"; with
# " = TARGET" where the table's row has it and both are at one address.
function(library_rows library result)
  if(DUMP MATCHES "objdump")
    execute_process(COMMAND ${DUMP} -p ${library} OUTPUT_VARIABLE text ERROR_VARIABLE errors
                    RESULT_VARIABLE failed)
  else()
    execute_process(COMMAND ${DUMP} -D --defined-only ${library} OUTPUT_VARIABLE text
                    ERROR_VARIABLE errors RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "${DUMP} cannot read ${library}: ${errors}")
  endif()
  string(REPLACE ";" "," text "${text}")
  set(names "")
  if(DUMP MATCHES "objdump")
    string(REGEX MATCH "\nOrdinal Base[ \t]+([0-9]+)" ignored "${text}")
    set(base "${CMAKE_MATCH_1}")
    # Addresses by ordinal, then the names, whose index counts from the base.
    string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\] [0-9a-f]+ Export RVA" slots "${text}")
    foreach(slot IN LISTS slots)
      string(REGEX MATCH "\\[ *([0-9]+)\\] ([0-9a-f]+)" ignored "${slot}")
      set(rva_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    endforeach()
    string(FIND "${text}" "[Ordinal/Name Pointer] Table" at)
    if(base STREQUAL "" OR at LESS 0)
      set(${result} "" PARENT_SCOPE)
      return()
    endif()
    string(SUBSTRING "${text}" ${at} -1 text)
    string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] (\\+base\\[ *[0-9]+\\] )?[A-Za-z0-9_]+" entries "${text}")
    foreach(entry IN LISTS entries)
      string(REGEX MATCH "\\[ *([0-9]+)\\] (\\+base\\[ *([0-9]+)\\] )?([A-Za-z0-9_]+)" ignored
                         "${entry}")
      set(name ${CMAKE_MATCH_4})
      if(CMAKE_MATCH_3 STREQUAL "")
        math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
      else()
        set(ordinal ${CMAKE_MATCH_3})
      endif()
      set(prefix_${name} "${ordinal} ")
      set(address_${name} "${rva_${ordinal}}")
      list(APPEND names ${name})
    endforeach()
  else()
    string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^ \n]+" symbols "${text}")
    foreach(symbol IN LISTS symbols)
      string(REGEX MATCH "^([0-9a-f]+) [A-Za-z] (.+)$" ignored "${symbol}")
      set(prefix_${CMAKE_MATCH_2} "")
      set(address_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
      list(APPEND names ${CMAKE_MATCH_2})
    endforeach()
  endif()
  set(rows "")
  foreach(name IN LISTS names)
    set(row "${prefix_${name}}${name}")
    set(target "${target_${name}}")
    if(target AND DEFINED address_${target} AND address_${name} STREQUAL address_${target})
      string(APPEND row " = ${target}")
    endif()
    list(APPEND rows "${row}")
  endforeach()
  list(SORT rows COMPARE NATURAL)
  set(${result} "${rows}" PARENT_SCOPE)
endfunction()

# The version script's names that the .def lacks, as rows "native NAME".
function(native_rows map def_rows result)
  if(NOT EXISTS "${map}")
    message(FATAL_ERROR "${map} is missing")
  endif()
  file(READ "${map}" text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(FILTER lines INCLUDE REGEX "^    [A-Za-z0-9_]+,$")
  set(dll "")
  foreach(row IN LISTS def_rows)
    string(REGEX MATCH "^[0-9]+ ([A-Za-z0-9_]+)" ignored "${row}")
    list(APPEND dll ${CMAKE_MATCH_1})
  endforeach()
  set(rows "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" name)
    string(REPLACE "," "" name "${name}")
    if(NOT name IN_LIST dll)
      list(APPEND rows "native ${name}")
    endif()
  endforeach()
  list(SORT rows COMPARE NATURAL)
  set(${result} "${rows}" PARENT_SCOPE)
endfunction()

read_rows("${DEF}" def listed)
if(NOT listed)
  message(FATAL_ERROR "${DEF}: no exports")
endif()
native_rows("${MAP}" "${listed}" native)
list(APPEND listed ${native})

if(MODE STREQUAL "update")
  set(old "")
  if(EXISTS "${TABLE}")
    read_rows("${TABLE}" table old)
  endif()
  set(report "")
  compare("${TABLE} (-) rewritten from ${DEF} (+)" "${old}" "${listed}")
  string(REPLACE ";" "\n" rows "${listed}")
  file(WRITE "${TABLE}" "${header}${rows}\n")
  list(LENGTH listed count)
  message(STATUS "${count} exports written to ${TABLE}\n${report}")
  return()
elseif(NOT MODE STREQUAL "check")
  message(FATAL_ERROR "MODE is check or update, not '${MODE}'")
endif()

read_rows("${TABLE}" table pinned)
set(names "")
set(in_dll "")
foreach(row IN LISTS pinned)
  string(REGEX MATCH "^([0-9]+|native) ([A-Za-z0-9_]+)( = ([A-Za-z0-9_]+))?$" ignored "${row}")
  set(target_${CMAKE_MATCH_2} "${CMAKE_MATCH_4}")
  list(APPEND names "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
  if(NOT CMAKE_MATCH_1 STREQUAL "native")
    list(APPEND in_dll "${row}")
  endif()
endforeach()
list(SORT names COMPARE NATURAL)

set(report "")
compare("the export list (${DEF})" "${pinned}" "${listed}")
foreach(library IN ITEMS "${SHIPPED}" "${SIMULATED}")
  library_rows("${library}" built)
  if(NOT built)
    string(APPEND report "  ${library}: ${DUMP} reads no exports\n")
  elseif(DUMP MATCHES "objdump")
    compare("${library}" "${in_dll}" "${built}")
  else()
    compare("${library} (names only: no ordinals there)" "${names}" "${built}")
  endif()
endforeach()

if(report)
  message(FATAL_ERROR
    " The exports differ from ${TABLE}\n"
    " in these lines of the table (-) and of the build (+):\n${report}"
    " A changed ordinal or name breaks the applications built against the\n"
    " library. If the change is meant, rewrite the table from the build with\n"
    "   cmake --build ${BUILD_DIR} --target abi-update\n"
    " and commit it with the change.")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
