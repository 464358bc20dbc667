cmake_minimum_required(VERSION 3.25)
# The library's layers include one way: a file may include headers of its
# own layer and of the layers below it, never above, and never the
# simulator's or the tools'.
#   cmake -DSOURCE_DIR=<repo> [-DSTAMP=<file written when all is well>] -P include_order.cmake
#   platform    src/platform        the only code that touches the OS
#   transport   src/transport       frames, transfers, transactions, capabilities, ports
#   subsystems  src/api src/print src/maintenance src/errorlog src/tower src/units
#   exports     src/exports         the export list, its expansions, the shapes, the entry point
# The public header (include/) and generated ones belong to no layer.
set(layers platform transport subsystems exports)
set(platform_dirs platform)
set(transport_dirs transport)
set(subsystems_dirs api print maintenance errorlog tower units)
set(exports_dirs exports)

function(layer_of folder out)
  set(index 0)
  foreach(layer IN LISTS layers)
    if(folder IN_LIST ${layer}_dirs)
      set(${out} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h
     ${SOURCE_DIR}/src/*.txt)
if(NOT files)
  message(FATAL_ERROR "include order: no sources under ${SOURCE_DIR}/src")
endif()
set(faults "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  layer_of(${folder} own)
  if(own LESS 0)
    string(APPEND faults "  src/${file}: its folder src/${folder} is in no layer\n")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    if(header MATCHES "^(sim|tools|veskctl)" OR header STREQUAL "sim.h")
      string(APPEND faults "  src/${file}: includes ${header}, which is above the library\n")
      continue()
    endif()
    # A header named by its folder, or one of the file's own folder.
    if(header MATCHES "/")
      string(REGEX MATCH "^[^/]+" target_folder "${header}")
    else()
      set(target_folder ${folder})
    endif()
    layer_of(${target_folder} theirs)
    if(theirs LESS 0)
      continue() # the public header and generated ones
    endif()
    if(theirs GREATER own)
      list(GET layers ${own} own_name)
      list(GET layers ${theirs} their_name)
      string(APPEND faults "  src/${file} (${own_name}) includes ${header} (${their_name})\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Includes against the layers' order (platform, transport, subsystems, "
                      "exports: each may include only its own layer and those below):\n${faults}"
                      "A layer that needs its caller's step takes it as an argument (see "
                      "DiscoverySteps in src/transport/ports.h) or leaves it to the layer above.")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
message(STATUS "include order: every include follows the layers")
