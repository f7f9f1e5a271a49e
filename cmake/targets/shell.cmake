# Application shell: the page-menu benchmark on the real GTK window (needs a
# display: run it under tests/e2e/run-under-x.sh).
find_package(benchmark REQUIRED)
add_executable(norvane_shell_bench ${CMAKE_SOURCE_DIR}/bench/ShellMenuBench.cpp
               ${CMAKE_SOURCE_DIR}/tests/e2e/E2EApp.cpp ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
target_link_libraries(norvane_shell_bench PRIVATE norvane_linux benchmark::benchmark norvane_warnings)
target_include_directories(norvane_shell_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(norvane_shell_bench PRIVATE NORVANE_E2E_BUNDLE="${CMAKE_BINARY_DIR}/e2e-bundle/share/norvane")

# The launcher entry and icon: the desktop file's name, the application id and
# WM_CLASS agree, so the desktop matches the window to its launcher.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.wrenfield.app.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/com.wrenfield.app.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
