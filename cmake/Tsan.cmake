# The thread tests again, built by clang with ThreadSanitizer in a sub-build of their own and
# registered as tests with the label tsan. A report fails its test: TSan halts at the first one.
# Only the programs below are built there, and only their thread cases run.
set(LUMO_TSAN_BUILD_DIR ${CMAKE_BINARY_DIR}/tsan-build)

# program|gtest filter
set(LUMO_TSAN_TESTS
  "platform_test|Thread.*:Synchronizer.*:Event.*:CriticalSection.*"
  "containers_test|TypedListLocking.*"
  "periphery_dvthread_test|*"
  "periphery_test|ThreadClasses.*:TcpSendThread.*:LumoTcpClient.*:LumoTimer.*"
  "mpeg2_behaviour_test|Mpeg2Threads.*"
  "h264_thread_stress_test|H264ThreadStress.*"
  "h264_exact_test|Streams/H264Exact.MatchesFfmpeg/b_temporal_slices_352x288:Streams/H264Exact.MatchesFfmpeg/cabac_defaults_352x288:Streams/H264Exact.MatchesFfmpeg/p_ref4_slices_352x288:Baseline/SliceOrder.*:DamageKinds/H264Recovery.PicturesKeepComingAfterTheDamage/FlippedBytes*:DamageKinds/H264Recovery.PicturesKeepComingAfterTheDamage/Truncated*:H264Damaged.AFaultInSliceDataConcealsTheMacroblockBeforeIt:MapTypes/SliceGroupStream.PlacesMacroblocksByTheMap/Dispersed:H264Damaged.ARepeatedSliceDecodesNothingTwice:H264Damaged.TinySlicesOutOfOrderEndCleanlyAtEveryThreadCount:H264Damaged.ADelimiterInsideAPictureOfTinySlicesEndsIt:H264Damaged.ASliceNamingAnotherPictureMidwayIsDropped:H264Lifecycle.ResetOrReinitialisedMidStreamDecodesAgain:Streams/H264Exact.MatchesFfmpeg/slices_*:Streams/H264Exact.MatchesFfmpeg/cabac_slices_seven_mbs_b_352x288:Streams/H264MbaffInter.MatchesFfmpeg/mbaff_b_pair_slices_temporal:Streams/H264MbaffInter.MatchesFfmpeg/mbaff_b_tiny_slices_cavlc_bff:Streams/H264FieldResidual.FramesAndFieldsMatchFfmpeg/main_tiny_slices_qp24:InitIdc/H264CabacField.*:H264FieldTinySlices.*")

find_program(CLANGXX clang++)
find_program(CLANGC clang)
if(NOT CLANGXX OR NOT CLANGC)
  message(WARNING "clang not found: the ThreadSanitizer tests are not built")
  return()
endif()

set(tsan_targets "")
foreach(entry IN LISTS LUMO_TSAN_TESTS)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(APPEND tsan_targets ${program})
endforeach()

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
  list(GET entry 0 program)
  list(GET entry 1 filter)
  add_test(NAME tsan.${program}
    COMMAND ${LUMO_TSAN_BUILD_DIR}/bin/${program} --gtest_filter=${filter}
    WORKING_DIRECTORY ${LUMO_TSAN_BUILD_DIR})
  set_tests_properties(tsan.${program} PROPERTIES
    LABELS tsan TIMEOUT 600 COST 1000
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1")
endforeach()
