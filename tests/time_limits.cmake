# Included by tests/CMakeLists.txt: every test has a time limit (ctest TIMEOUT), so that a
# fault that makes the program slow or hang fails the test instead of passing late.
#
#   pemrix_time_limit(<target> <gtest filter> <seconds> [LABELS <label>...])
#       a row of the table: the tests of <target> that the filter matches get their own
#       limit (and labels) instead of the default. Declare rows before the target's
#       pemrix_discover_tests call. The label "slow" keeps a test out of the README's test
#       command (`ctest -LE slow`); .ci/run runs those on their own (`ctest -L slow`).
#   pemrix_discover_tests(<target>)
#       gtest_discover_tests for a test executable, with the rows above and the default
#       limit PEMRIX_TEST_TIMEOUT for every other test in it.
#   pemrix_limit_remaining_tests()
#       called once at the end of tests/CMakeLists.txt: every add_test test of this folder
#       that set no TIMEOUT of its own gets the default.
#
# Limits are written for a Release build; PEMRIX_TEST_TIME_SCALE multiplies them for the
# slower builds (Debug, the sanitizers).

set(PEMRIX_TEST_TIMEOUT 60 CACHE STRING "Default time limit of a test, in seconds, in a Release build")
if(PEMRIX_SANITIZE STREQUAL "thread")
  set(pemrix_scale_default 10)
elseif(PEMRIX_SANITIZE)
  set(pemrix_scale_default 6)
elseif(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(pemrix_scale_default 3)
else()
  set(pemrix_scale_default 1)
endif()
set(PEMRIX_TEST_TIME_SCALE ${pemrix_scale_default} CACHE STRING
    "Factor on every test time limit (default from the build type and PEMRIX_SANITIZE)")

function(pemrix_time_limit target filter seconds)
  cmake_parse_arguments(PARSE_ARGV 3 row "" "" "LABELS")
  set_property(GLOBAL APPEND PROPERTY pemrix_time_rows_${target} "${filter}")
  set_property(GLOBAL PROPERTY "pemrix_time_seconds_${target}_${filter}" ${seconds})
  set_property(GLOBAL PROPERTY "pemrix_time_labels_${target}_${filter}" "${row_LABELS}")
endfunction()

function(pemrix_discover_tests target)
  get_property(rows GLOBAL PROPERTY pemrix_time_rows_${target})
  set(others "")
  foreach(filter IN LISTS rows)
    get_property(seconds GLOBAL PROPERTY "pemrix_time_seconds_${target}_${filter}")
    get_property(labels GLOBAL PROPERTY "pemrix_time_labels_${target}_${filter}")
    math(EXPR limit "${seconds} * ${PEMRIX_TEST_TIME_SCALE}")
    set(properties TIMEOUT ${limit})
    if(labels)
      list(APPEND properties LABELS "${labels}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}" PROPERTIES ${properties})
    string(APPEND others ":${filter}")
  endforeach()
  math(EXPR limit "${PEMRIX_TEST_TIMEOUT} * ${PEMRIX_TEST_TIME_SCALE}")
  if(others)
    string(SUBSTRING "${others}" 1 -1 others)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${others}" PROPERTIES TIMEOUT ${limit})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${limit})
  endif()
endfunction()

function(pemrix_limit_remaining_tests)
  math(EXPR limit "${PEMRIX_TEST_TIMEOUT} * ${PEMRIX_TEST_TIME_SCALE}")
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT own)
    if(NOT own)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
    endif()
  endforeach()
endfunction()
