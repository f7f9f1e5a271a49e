# Blocking: its benchmarks join the shared benchmark program.
target_sources(norvane_bench PRIVATE ${CMAKE_SOURCE_DIR}/bench/BlockingBench.cpp)
# The blocker's benchmarks hand their rules to the fake web filter.
target_sources(norvane_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
