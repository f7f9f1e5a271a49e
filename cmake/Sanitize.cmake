# The sanitizer tree (clang): the core and the filter's back end built with
# AddressSanitizer and UndefinedBehaviorSanitizer, their unit tests, and the
# fuzzers. Built without NDEBUG, so the program's own assertions (a request
# answered exactly once, ...) run too.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "NORVANE_SANITIZE needs clang (CC=clang CXX=clang++)")
endif()

set(NORVANE_SANITIZERS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
add_compile_options(${NORVANE_SANITIZERS} -O1 -g)
add_link_options(${NORVANE_SANITIZERS})
string(TOUPPER "${CMAKE_BUILD_TYPE}" NORVANE_BUILD_TYPE)
string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_${NORVANE_BUILD_TYPE} "${CMAKE_CXX_FLAGS_${NORVANE_BUILD_TYPE}}")

norvane_core_library(norvane_core)
# Coverage feedback for the fuzzers; harmless for the tests.
target_compile_options(norvane_core PUBLIC -fsanitize=fuzzer-no-link)
norvane_filter_library()

find_package(GTest REQUIRED)
add_executable(norvane_tests_asan ${NORVANE_CORE_TEST_SOURCES} ${NORVANE_FILTER_TEST_SOURCES} ${NORVANE_FAKE_SOURCES})
target_link_libraries(norvane_tests_asan PRIVATE norvane_core norvane_filter GTest::gtest_main norvane_warnings)
norvane_precompile(norvane_tests_asan)

enable_testing()
add_test(NAME sanitized_unit_tests COMMAND norvane_tests_asan)
set_tests_properties(sanitized_unit_tests PROPERTIES LABELS sanitize
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

include(fuzz/Fuzzers.cmake)
