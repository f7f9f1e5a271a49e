# Application shell: the page-menu benchmark on the real GTK window (needs a
# display: run it under tests/e2e/run-under-x.sh).
find_package(benchmark REQUIRED)
add_executable(norvane_shell_bench ${CMAKE_SOURCE_DIR}/bench/ShellMenuBench.cpp
               ${CMAKE_SOURCE_DIR}/tests/e2e/E2EApp.cpp ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
target_link_libraries(norvane_shell_bench PRIVATE norvane_linux benchmark::benchmark norvane_warnings)
target_include_directories(norvane_shell_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(norvane_shell_bench PRIVATE NORVANE_E2E_BUNDLE="${CMAKE_BINARY_DIR}/e2e-bundle/share/norvane")
