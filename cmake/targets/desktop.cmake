# Blocking on the desktop: the EWMH workspace over its own XCB connection;
# X-Resource names the process behind a window. platform/linux/desktop/x11/
# joins the Linux back end.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-res)
file(GLOB NORVANE_X11_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/linux/desktop/x11/*.cpp)
target_sources(norvane_linux PRIVATE ${NORVANE_X11_SOURCES})
target_link_libraries(norvane_linux PUBLIC PkgConfig::XCB)
# Shields on Wayland compositors that offer layer-shell: overlay surfaces
# through gtk-layer-shell (GTK 3).
pkg_check_modules(GTK_LAYER_SHELL REQUIRED IMPORTED_TARGET gtk-layer-shell-0)
target_link_libraries(norvane_linux PUBLIC PkgConfig::GTK_LAYER_SHELL)

# End to end on Xvfb with openbox: the journey of a blocked application, the
# habit-linked group and the picker. Screenshots of each step go to
# e2e-output/blocking in the build tree.
set(BLOCKING_E2E_BUNDLE ${CMAKE_BINARY_DIR}/e2e-blocking/share/norvane)
add_custom_target(norvane_blocking_e2e_bundle
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BLOCKING_E2E_BUNDLE}/web
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/page ${BLOCKING_E2E_BUNDLE}/web
  COMMENT "Laying out the blocking end-to-end bundle")
add_executable(norvane_test_window ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/TestWindow.cpp)
target_link_libraries(norvane_test_window PRIVATE PkgConfig::XCB norvane_warnings)
add_executable(norvane_blocking_e2e
  ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/BlockingE2EMain.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/BlockingE2ETest.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/DesktopBlocker.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/DesktopHarness.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/PickerSheetE2ETest.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/ShieldE2ETest.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/WindowCoverageE2ETest.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/E2EApp.cpp
  ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
# Xlib: the tests read the stacking order through GDK's own connection.
pkg_check_modules(XLIB REQUIRED IMPORTED_TARGET x11)
target_link_libraries(norvane_blocking_e2e PRIVATE norvane_linux PkgConfig::XLIB GTest::gtest norvane_warnings)
target_compile_definitions(norvane_blocking_e2e PRIVATE
  NORVANE_BLOCKING_BUNDLE="${BLOCKING_E2E_BUNDLE}"
  NORVANE_E2E_BUNDLE="${BLOCKING_E2E_BUNDLE}"
  NORVANE_E2E_OUTPUT="${CMAKE_BINARY_DIR}/e2e-output/blocking"
  NORVANE_TEST_WINDOW="$<TARGET_FILE:norvane_test_window>")
add_dependencies(norvane_blocking_e2e norvane_blocking_e2e_bundle norvane_test_window)
add_test(NAME e2e_blocking
         COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-under-x.sh $<TARGET_FILE:norvane_blocking_e2e>)
set_tests_properties(e2e_blocking PROPERTIES LABELS "e2e;blocking" TIMEOUT 300)
# Monitors changing mode and place while the shield shows: Xorg's dummy
# driver, whose outputs can (skipped where it is not installed).
add_test(NAME e2e_blocking_monitors
         COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-under-xorg-dummy.sh $<TARGET_FILE:norvane_blocking_e2e>
                 --gtest_filter=MonitorsE2ETest.*)
set_tests_properties(e2e_blocking_monitors PROPERTIES LABELS "e2e;blocking" TIMEOUT 120 SKIP_RETURN_CODE 77)

# Shield latency and the picker over 500 entries on the real desktop (a
# program printing figures; run it under tests/e2e/run-under-x.sh).
add_executable(norvane_desktop_bench ${CMAKE_SOURCE_DIR}/bench/DesktopBlockingBench.cpp
               ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/DesktopHarness.cpp
               ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
target_link_libraries(norvane_desktop_bench PRIVATE norvane_linux norvane_warnings)
target_include_directories(norvane_desktop_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(norvane_desktop_bench PRIVATE NORVANE_TEST_WINDOW="$<TARGET_FILE:norvane_test_window>")
add_dependencies(norvane_desktop_bench norvane_test_window)


# The Wayland families' end-to-end tests start this GTK 3 window as the
# application to block (natively, or through XWayland with GDK_BACKEND=x11).
add_executable(norvane_test_toplevel ${CMAKE_SOURCE_DIR}/tests/e2e/wayland/TestToplevel.cpp)
target_link_libraries(norvane_test_toplevel PRIVATE PkgConfig::GTK norvane_warnings)
