# Run by `cmake --install` and cpack, after packaging/CMakeLists.txt has set
# VESK_PC_FILES, VESK_PC_BINARY_DIR, VESK_PC_TO_PREFIX and
# VESK_PC_DESTINATION: each pkg-config file with its prefix filled in, then
# installed (under DESTDIR, in the install manifest, as any file).
if(VESK_PC_RELOCATABLE)
  set(VESK_PC_PREFIX "\${pcfiledir}/${VESK_PC_TO_PREFIX}")
else()
  # The prefix as given: "/usr/" and "/" give /usr/include and /include.
  string(REGEX REPLACE "/+$" "" VESK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
endif()
set(files "")
foreach(name IN LISTS VESK_PC_FILES)
  set(file ${VESK_PC_BINARY_DIR}/installed/${name}.pc)
  configure_file(${VESK_PC_BINARY_DIR}/${name}.pc.in ${file} @ONLY)
  list(APPEND files ${file})
endforeach()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${VESK_PC_DESTINATION}" TYPE FILE FILES ${files})
