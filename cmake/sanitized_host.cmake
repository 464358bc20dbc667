# A sanitized library loaded by a program that is not built with the
# sanitizer (an interpreter, a managed runtime) needs the sanitizer's runtime
# loaded first. Sets OUT to the variables for `cmake -E env`: the runtime
# preloaded under AddressSanitizer, with the host's own leaks suppressed by
# the file LEAKS, or not checked when LEAKS is empty; nothing otherwise.
function(vesk_sanitized_host_env out leaks)
  set(env "")
  if(VESK_SANITIZE MATCHES "address")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(env LD_PRELOAD=${asan})
    if(leaks)
      list(APPEND env LSAN_OPTIONS=suppressions=${leaks})
    else()
      list(APPEND env ASAN_OPTIONS=detect_leaks=0)
    endif()
  endif()
  set(${out} ${env} PARENT_SCOPE)
endfunction()
