# Blocking: its benchmarks join the shared benchmark program.
target_sources(norvane_bench PRIVATE ${CMAKE_SOURCE_DIR}/bench/BlockingBench.cpp)
