# Every function the header declares has its entry in the reference's index
# of functions: a declaration Doxygen could not parse would be missing
# there without any warning.
#   HEADER  include/veskstat.h     INDEX  html/globals_func.html
file(READ "${HEADER}" header)
file(READ "${INDEX}" index)
string(REGEX MATCHALL "VESK_API[ \t\n]+(int|unsigned|const char ?\\*)[ \t\n]*VESK_CALL[ \t\n]+[A-Za-z0-9_]+"
       declarations "${header}")
set(missing "")
set(count 0)
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*VESK_CALL[ \t\n]+" "" name "${declaration}")
  math(EXPR count "${count} + 1")
  string(FIND "${index}" ">${name}()" at)
  if(at EQUAL -1)
    list(APPEND missing ${name})
  endif()
endforeach()
if(count LESS 171)
  message(FATAL_ERROR "only ${count} declarations read from ${HEADER}")
endif()
if(missing)
  message(FATAL_ERROR "not in the reference's index: ${missing}")
endif()
message(STATUS "${count} functions, each in the reference")
