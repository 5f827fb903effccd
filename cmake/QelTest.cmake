# qel_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
#
# Builds one GoogleTest program and registers it with CTest as one test. Every test runs with
# its own, freshly emptied scratch directory below the build tree and its own registry file and
# trace file in it (QEL_TEST_TMP, QEL_REGISTRY, QEL_REPOSITORY, QEL_TRACE_FILE), so tests never touch the user's
# registry and can run in parallel.
find_package(Threads REQUIRED)

function(qel_add_gtest name)
  if(NOT QEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  qel_register_test(${name} $<TARGET_FILE:${name}> LABELS ${T_LABELS} TIMEOUT ${T_TIMEOUT})
endfunction()

# qel_register_test(<name> <command...> [LABELS ...] [TIMEOUT s]): a test command run in its
# own scratch directory, as above.
function(qel_register_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LABELS" ${ARGN})
  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${name})
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/cmake/run-test ${scratch} ${T_UNPARSED_ARGUMENTS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# qel_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> [SECONDS <s>] [MAX_LEN <bytes>]
#                [CORPUS <dir>...])
#
# A libFuzzer target (built only with QEL_FUZZ and clang), registered as a test that fuzzes for
# a bounded time (default 20 s) and fails on any crash or sanitizer report. MAX_LEN is the
# longest input it makes (libFuzzer's -max_len; without it libFuzzer stays at 4096 bytes or the
# largest seed): give the largest input the target is meant to reach.
function(qel_add_fuzzer name)
  if(NOT QEL_BUILD_TESTS OR NOT QEL_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  cmake_parse_arguments(F "" "SECONDS;MAX_LEN" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  set(max_len "")
  if(F_MAX_LEN)
    set(max_len -max_len=${F_MAX_LEN})
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} -fsanitize=fuzzer)
  # New inputs go to the scratch corpus; a committed seed corpus is only read.
  set(corpus ${CMAKE_BINARY_DIR}/test-scratch/${name}/corpus)
  if(F_CORPUS)
    list(APPEND corpus ${F_CORPUS})
  endif()
  qel_register_test(${name} $<TARGET_FILE:${name}> -max_total_time=${F_SECONDS} ${max_len}
                    -rss_limit_mb=2048 -print_final_stats=0 ${corpus}
                    LABELS fuzz TIMEOUT 600)
endfunction()
