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

# Started at login in the background (reminders and blocking schedules hold
# after a restart); with nothing to do it ends at once. A user switches it off
# with a file of the same name in ~/.config/autostart (Hidden=true), which the
# application writes for "Start Norvane at login".
# Desktops read it from /etc/xdg/autostart: a package for /usr puts it there,
# any other prefix below itself (as GNUInstallDirs places etc/). file(INSTALL)
# adds DESTDIR itself.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(autostart \"/etc/xdg/autostart\")
  else()
    set(autostart \"\${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart\")
  endif()
  file(INSTALL \"${CMAKE_SOURCE_DIR}/packaging/com.wrenfield.app-autostart.desktop\" DESTINATION \"\${autostart}\"
       RENAME com.wrenfield.app.desktop)")
