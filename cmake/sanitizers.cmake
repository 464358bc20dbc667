# Sanitizer builds of the native suite: every target of the project, the
# library, the simulator, the tools and the tests, instrumented alike.
#
#   cmake -S . -B build-asan -DVESK_SANITIZE=address,undefined
#   cmake -S . -B build-tsan -DVESK_SANITIZE=thread
#
# Any report ends the program with a failure, so a test that trips one fails.
set(VESK_SANITIZE "" CACHE STRING
  "Sanitizers for every target: address,undefined or thread (empty: none)")

if(VESK_SANITIZE)
  if(WIN32)
    message(FATAL_ERROR "VESK_SANITIZE is for the native build only")
  endif()
  if(VESK_SANITIZE MATCHES "thread" AND VESK_SANITIZE MATCHES "address")
    message(FATAL_ERROR "VESK_SANITIZE: thread cannot be combined with address")
  endif()
  add_compile_options(-fsanitize=${VESK_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${VESK_SANITIZE})
  # GCC's flow analysis under the sanitizers' instrumentation reports
  # variables inside <regex> as maybe used uninitialised: a false positive
  # in its own headers that would stop the -Werror build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vesk_warnings INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()
