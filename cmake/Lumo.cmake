# Helpers shared by every folder's CMakeLists.txt.

set(LUMO_FUZZ_BUILD_DIR ${CMAKE_BINARY_DIR}/fuzz-build)
set(LUMO_TEST_DATA_DIR ${CMAKE_BINARY_DIR}/testdata)
file(MAKE_DIRECTORY ${LUMO_TEST_DATA_DIR})

# The folders every test finds through its definitions.
function(lumo_test_definitions target)
  target_compile_definitions(${target} PRIVATE
    LUMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    LUMO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    LUMO_TEST_DATA_DIR="${LUMO_TEST_DATA_DIR}")
endfunction()

# lumo_test_pch(target): gtest's header takes a few seconds to read, longer than most test
# files take to compile; GCC reads it once for every test from one precompiled header. (Clang,
# in the sanitizer sub-builds, would refuse a header made with other definitions than a target's.)
# The test files themselves are built at -O1: they are mostly gtest's expanded macros around the
# code under test, which keeps its own level; -O2 spent a sixth more of the tests' compile time on
# them. The header is made at the same level as the files that read it.
function(lumo_test_pch target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  if(NOT TARGET lumo_test_pch)
    set(source ${CMAKE_BINARY_DIR}/lumo_test_pch.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// The translation unit that makes the tests' precompiled header.\n")
    endif()
    add_library(lumo_test_pch OBJECT ${source})
    target_link_libraries(lumo_test_pch PRIVATE GTest::gtest)
    lumo_test_definitions(lumo_test_pch)
    target_compile_options(lumo_test_pch PRIVATE $<$<CONFIG:Release>:-O1>)
    target_precompile_headers(lumo_test_pch PRIVATE <gtest/gtest.h>)
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
  target_precompile_headers(${target} REUSE_FROM lumo_test_pch)
endfunction()

# lumo_add_test(NAME name SOURCES ... [LIBS ...] [LABELS unit|e2e|gui] [TIMEOUT s])
# One GoogleTest executable; each TEST becomes its own ctest entry with the given labels.
function(lumo_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  lumo_test_definitions(${T_NAME})
  lumo_test_pch(${T_NAME})
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()

# One unit takes milliseconds; a sanitizer build on a machine loaded by every other test (and
# by the unit's own decoding threads) may take a thousand times as long without being wrong. The
# per-unit limit is there to catch a unit that never ends, so it is generous: a hang still fails
# the run, a slow moment does not. The mutations follow a fixed seed, so that a run that finds a
# fault finds it again when run again.
set(LUMO_FUZZ_UNIT_TIMEOUT 60 CACHE STRING "Seconds one fuzz unit may take before the run fails as a hang")
set(LUMO_FUZZ_SEED 1 CACHE STRING "libFuzzer's seed for the fuzz tests (0: a new one every run)")

# lumo_add_fuzzer(NAME name SOURCES ... LIBS ... [SEEDS dir-or-script] [RUNS n] [SECONDS s])
# In the clang sub-build this makes the libFuzzer binary; in the main build it registers
# a ctest (label fuzz) that runs the binary over its seed corpus until it has made RUNS inputs
# or SECONDS have passed, whichever comes first. The time bound keeps a slow machine's CI run
# short: how long a given count takes grows with how deep the corpus reaches into the decoder.
# The seeds all run whatever the bound, then mutations until the bound: the quick targets make
# all RUNS within it, the slowest (the H.264 decoder) fewer.
# SEED_SCRIPT, when given, is a script run with the corpus folder as its one argument
# before fuzzing, so the seeds are made from the tools at test time.
function(lumo_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;RUNS;SECONDS;SEED_SCRIPT;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 60)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 65536)
  endif()
  if(LUMO_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  elseif(LUMO_WITH_FUZZERS)
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME})
    set(seed_cmd "")
    if(F_SEED_SCRIPT)
      set(seed_cmd "bash ${F_SEED_SCRIPT} ${corpus} && ")
    endif()
    add_test(NAME fuzz.${F_NAME}
      COMMAND bash -c "mkdir -p ${corpus} && ${seed_cmd}${LUMO_FUZZ_BUILD_DIR}/bin/${F_NAME} -runs=${F_RUNS} -max_total_time=${F_SECONDS} -max_len=${F_MAX_LEN} -timeout=${LUMO_FUZZ_UNIT_TIMEOUT} -seed=${LUMO_FUZZ_SEED} -rss_limit_mb=2048 ${corpus}")
    # A fuzz run is among the longest tests and the length of one is hard to foresee (it grows
    # with what the corpus reaches): started first, it runs beside the others instead of last,
    # alone on a core. On a clean build ctest has no timings of its own to order them by.
    set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 900 COST ${F_RUNS})
  endif()
endfunction()

# lumo_hot_path(target): the decoding primitives and the H.264 macroblock layer gain 5-10% from
# -O3 (more inlining and unrolling of the per-block loops); the sanitizer builds keep their own level.
function(lumo_hot_path target)
  if(NOT LUMO_FUZZ AND NOT LUMO_TSAN)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O3>)
  endif()
endfunction()
