# Included by tests/CMakeLists.txt: the saved fuzzing inputs (seeds, and every input a
# fuzzer found a fault with) replayed through the fuzz targets' bodies in the test suite.
set(PEMRIX_FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
add_executable(test_fuzz_replay
  ${PEMRIX_FUZZ_DIR}/replay_test.cpp
  ${PEMRIX_FUZZ_DIR}/fuzz_harness.cpp
  ${PEMRIX_FUZZ_DIR}/body_archive_walk.cpp
  ${PEMRIX_FUZZ_DIR}/body_decoders.cpp
  ${PEMRIX_FUZZ_DIR}/body_static_huffman.cpp
  ${PEMRIX_FUZZ_DIR}/body_round_trip.cpp
  ${PEMRIX_FUZZ_DIR}/body_static_huffman_encoder.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/reference_lh1.cpp)
target_include_directories(test_fuzz_replay PRIVATE ${PEMRIX_FUZZ_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/engine)
target_link_libraries(test_fuzz_replay PRIVATE pemrix_test_support pemrix_core GTest::gtest GTest::gtest_main)
target_compile_definitions(test_fuzz_replay PRIVATE PEMRIX_FUZZ_INPUTS="${PEMRIX_FUZZ_DIR}")
pemrix_discover_tests(test_fuzz_replay)
