# Blocking: its benchmarks join the shared benchmark program.
target_sources(norvane_bench PRIVATE ${CMAKE_SOURCE_DIR}/bench/BlockingBench.cpp)

# The blocking and web-filter-control unit tests on their own, for quick runs
# while the shared test program waits for other subsystems (not registered
# with CTest: norvane_tests runs the same tests).
find_package(GTest REQUIRED)
file(GLOB BLOCKING_UNIT_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/blocking/*.cpp ${CMAKE_SOURCE_DIR}/tests/webfilter/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/linux/UnsupportedWorkspaceTest.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/linux/XdgApplicationFoldersTest.cpp)
add_executable(norvane_blocking_tests EXCLUDE_FROM_ALL ${BLOCKING_UNIT_TEST_SOURCES}
               ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
target_link_libraries(norvane_blocking_tests PRIVATE norvane_linux GTest::gtest_main norvane_warnings)

# The same core tests under the sanitizers.
file(GLOB BLOCKING_CORE_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/blocking/*.cpp ${CMAKE_SOURCE_DIR}/tests/webfilter/*.cpp)
add_executable(norvane_blocking_tests_asan EXCLUDE_FROM_ALL ${BLOCKING_CORE_TEST_SOURCES}
               ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
target_link_libraries(norvane_blocking_tests_asan PRIVATE norvane_core_asan GTest::gtest_main norvane_warnings)
