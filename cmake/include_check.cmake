# The layers' include order (cmake/include_order.cmake): checked by every
# build whose sources changed, and as a test.
set(VESK_INCLUDE_ORDER ${PROJECT_SOURCE_DIR}/cmake/include_order.cmake)
file(GLOB_RECURSE VESK_LAYER_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp
     ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.txt)
set(VESK_INCLUDE_ORDER_STAMP ${CMAKE_BINARY_DIR}/include_order.stamp)
add_custom_command(
  OUTPUT ${VESK_INCLUDE_ORDER_STAMP}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${VESK_INCLUDE_ORDER_STAMP}
          -P ${VESK_INCLUDE_ORDER}
  DEPENDS ${VESK_LAYER_FILES} ${VESK_INCLUDE_ORDER}
  COMMENT "Includes against the layers' order" VERBATIM)
add_custom_target(include_order ALL DEPENDS ${VESK_INCLUDE_ORDER_STAMP})
add_test(NAME include_order COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                                    -P ${VESK_INCLUDE_ORDER})

# The check itself: a tree with an include up a layer and one of the
# simulator, each of which it must name.
set(fixture ${CMAKE_BINARY_DIR}/include-order-fixture/src)
file(WRITE ${fixture}/transport/ports.cpp "#include \"transport/ports.h\"\n#include \"print/page.h\"\n")
file(WRITE ${fixture}/exports/entry.cpp "#include \"print/page.h\"\n#include \"sim.h\"\n")
add_test(NAME include_order_catches COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${fixture}/..
                                            -P ${VESK_INCLUDE_ORDER})
set_tests_properties(include_order_catches PROPERTIES PASS_REGULAR_EXPRESSION
  "src/exports/entry.cpp: includes sim.h.*src/transport/ports.cpp \\(transport\\) includes print/page.h \\(subsystems\\)")
