# The thread tests again, built by clang with ThreadSanitizer in a sub-build of their own and
# registered as tests with the label tsan. A report fails its test: TSan halts at the first one.
# Only the programs below are built there, and only their thread cases run (h264_exact_test and
# periphery_test only from the files that hold them, periphery_test on the thread classes alone:
# tests/h264/exact/CMakeLists.txt, tests/periphery/CMakeLists.txt).
set(LUMO_TSAN_BUILD_DIR ${CMAKE_BINARY_DIR}/tsan-build)

# name|program|gtest filter. A long program's cases are split over several tests, so that each
# stays well inside its time limit on a loaded two-core machine and the parts run side by side.
set(LUMO_TSAN_TESTS
  "platform_test|platform_test|Thread.*:Synchronizer.*:Event.*:CriticalSection.*"
  "containers_test|containers_test|TypedListLocking.*"
  "periphery_dvthread_test|periphery_dvthread_test|*"
  "periphery_test|periphery_test|ThreadClasses.*:TcpSendThread.*:LumoTcpClient.*:LumoTimer.*"
  "mpeg2_behaviour_test|mpeg2_behaviour_test|Mpeg2Threads.*"
  "h264_thread_stress_test|h264_thread_stress_test|H264ThreadStress.*"
  "h264_exact_test.damage|h264_exact_test|H264Damaged.AFaultInSliceDataConcealsTheMacroblockBeforeIt:H264Damaged.ARepeatedSliceDecodesNothingTwice:H264Damaged.TinySlicesOutOfOrderEndCleanlyAtEveryThreadCount:H264Damaged.ADelimiterInsideAPictureOfTinySlicesEndsIt:H264Damaged.ASliceNamingAnotherPictureMidwayIsDropped:H264Lifecycle.ResetOrReinitialisedMidStreamDecodesAgain:H264FieldTinySlices.*:Spoils/H264DamageReport.*:H264LateSlice.*"
  "h264_exact_test.recovery|h264_exact_test|DamageKinds/H264Recovery.PicturesKeepComingAfterTheDamage/FlippedBytes*:DamageKinds/H264Recovery.PicturesKeepComingAfterTheDamage/Truncated*:InitIdc/H264CabacField.*:Baseline/SliceOrder.*:MapTypes/SliceGroupStream.PlacesMacroblocksByTheMap/Dispersed"
  "h264_exact_test.streams|h264_exact_test|Streams/H264Exact.MatchesFfmpeg/b_temporal_slices_352x288:Streams/H264Exact.MatchesFfmpeg/cabac_defaults_352x288:Streams/H264Exact.MatchesFfmpeg/p_ref4_slices_352x288:Streams/H264Exact.MatchesFfmpeg/slices_*:Streams/H264Exact.MatchesFfmpeg/cabac_slices_seven_mbs_b_352x288:Streams/H264MbaffInter.MatchesFfmpeg/mbaff_b_pair_slices_temporal:Streams/H264MbaffInter.MatchesFfmpeg/mbaff_b_tiny_slices_cavlc_bff:Streams/H264FieldResidual.FramesAndFieldsMatchFfmpeg/main_tiny_slices_qp24")

find_program(CLANGXX clang++)
find_program(CLANGC clang)
if(NOT CLANGXX OR NOT CLANGC)
  message(WARNING "clang not found: the ThreadSanitizer tests are not built")
  return()
endif()

set(tsan_targets "")
foreach(entry IN LISTS LUMO_TSAN_TESTS)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 1 program)
  list(APPEND tsan_targets ${program})
endforeach()
list(REMOVE_DUPLICATES tsan_targets)

include(ExternalProject)
ExternalProject_Add(tsan
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${LUMO_TSAN_BUILD_DIR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_C_COMPILER=${CLANGC}
             -DCMAKE_BUILD_TYPE=Release -DLUMO_TSAN=ON -DLUMO_WITH_FUZZERS=OFF -DLUMO_WITH_TSAN=OFF
             -DLUMO_WITH_BENCH=OFF -G Ninja
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${tsan_targets}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

foreach(entry IN LISTS LUMO_TSAN_TESTS)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 program)
  list(GET entry 2 filter)
  add_test(NAME tsan.${name}
    COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/tsan_test.sh ${CMAKE_BINARY_DIR}/bin/${program}
            ${LUMO_TSAN_BUILD_DIR}/bin/${program} ${filter}
    WORKING_DIRECTORY ${LUMO_TSAN_BUILD_DIR})
  # Quiet, the longest part takes a few minutes on two cores; a loaded machine is several
  # times slower, and a time-out is no finding. A filter that picks no case fails.
  set_tests_properties(tsan.${name} PROPERTIES
    LABELS tsan TIMEOUT 1800 COST 1000 FAIL_REGULAR_EXPRESSION "\\[  PASSED  \\] 0 tests"
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1")
endforeach()
