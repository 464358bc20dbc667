# The exports pinned outside the export list: abi/veskstat64.abilist. Every
# build compares it with the list's .def and version script and with what the
# shipped and the simulated library export, and fails on a difference (a
# stamp, so that a failed check runs again). The table changes only through abi-update.
set(VESK_ABILIST ${PROJECT_SOURCE_DIR}/abi/veskstat64.abilist)
set(VESK_ABILIST_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/abilist.cmake)
if(WIN32)
  set(VESK_ABI_DUMP ${CMAKE_OBJDUMP})
else()
  set(VESK_ABI_DUMP ${CMAKE_NM})
endif()
set(VESK_ABI_CHECK_ARGS -DTABLE=${VESK_ABILIST} -DDEF=${VESK_DEF_FILE} -DMAP=${VESK_MAP_FILE}
    -DDUMP=${VESK_ABI_DUMP}
    -DSHIPPED=$<TARGET_FILE:veskstat> -DSIMULATED=$<TARGET_FILE:veskstat_simulated>
    -DBUILD_DIR=${CMAKE_BINARY_DIR})

set(VESK_ABI_STAMP ${CMAKE_BINARY_DIR}/abi-check.stamp)
add_custom_command(
  OUTPUT ${VESK_ABI_STAMP}
  COMMAND ${CMAKE_COMMAND} -DMODE=check ${VESK_ABI_CHECK_ARGS} -DSTAMP=${VESK_ABI_STAMP}
          -P ${VESK_ABILIST_SCRIPT}
  DEPENDS ${VESK_ABILIST} ${VESK_ABILIST_SCRIPT} ${VESK_DEF_FILE} ${VESK_MAP_FILE} veskstat
          veskstat_simulated
  COMMENT "Exports against abi/veskstat64.abilist" VERBATIM)
add_custom_target(abi-check ALL DEPENDS ${VESK_ABI_STAMP})
add_dependencies(abi-check vesk_export_files)

add_custom_target(abi-update
  COMMAND ${CMAKE_COMMAND} -DMODE=update -DTABLE=${VESK_ABILIST} -DDEF=${VESK_DEF_FILE}
          -DMAP=${VESK_MAP_FILE} -P ${VESK_ABILIST_SCRIPT}
  COMMENT "Rewriting abi/veskstat64.abilist from the export list" VERBATIM)
add_dependencies(abi-update vesk_export_files)

add_test(NAME abilist_check COMMAND ${CMAKE_COMMAND} -DCHECKER=${VESK_ABILIST_SCRIPT}
  ${VESK_ABI_CHECK_ARGS} -DWORK=${CMAKE_BINARY_DIR}/abilist-test
  -P ${PROJECT_SOURCE_DIR}/tests/abilist_check.cmake)
