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

# wlroots compositors: foreign-toplevel management over our own Wayland
# connection, its client code generated from our protocol file; Sway's IPC.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_SCANNER)
  find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
endif()
set(FOREIGN_TOPLEVEL_XML ${CMAKE_SOURCE_DIR}/platform/linux/desktop/wlroots/wlr-foreign-toplevel-management-unstable-v1.xml)
set(FOREIGN_TOPLEVEL_OUT ${CMAKE_BINARY_DIR}/generated/wayland)
add_custom_command(
  OUTPUT ${FOREIGN_TOPLEVEL_OUT}/wlr-foreign-toplevel-management-unstable-v1-client-protocol.h
         ${FOREIGN_TOPLEVEL_OUT}/wlr-foreign-toplevel-management-unstable-v1-protocol.c
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FOREIGN_TOPLEVEL_OUT}
  COMMAND ${WAYLAND_SCANNER} client-header ${FOREIGN_TOPLEVEL_XML}
          ${FOREIGN_TOPLEVEL_OUT}/wlr-foreign-toplevel-management-unstable-v1-client-protocol.h
  COMMAND ${WAYLAND_SCANNER} private-code ${FOREIGN_TOPLEVEL_XML}
          ${FOREIGN_TOPLEVEL_OUT}/wlr-foreign-toplevel-management-unstable-v1-protocol.c
  DEPENDS ${FOREIGN_TOPLEVEL_XML}
  COMMENT "Generating the foreign-toplevel protocol code")
# The generated C stands apart: the C++ targets' precompiled header and
# warnings are not its own.
add_library(norvane_foreign_toplevel_protocol STATIC
  ${FOREIGN_TOPLEVEL_OUT}/wlr-foreign-toplevel-management-unstable-v1-protocol.c)
target_include_directories(norvane_foreign_toplevel_protocol PUBLIC ${FOREIGN_TOPLEVEL_OUT})
target_link_libraries(norvane_foreign_toplevel_protocol PUBLIC PkgConfig::WAYLAND_CLIENT)
set_target_properties(norvane_foreign_toplevel_protocol PROPERTIES POSITION_INDEPENDENT_CODE ON)
file(GLOB NORVANE_WLROOTS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/linux/desktop/wlroots/*.cpp)
target_sources(norvane_linux PRIVATE ${NORVANE_WLROOTS_SOURCES}
  ${FOREIGN_TOPLEVEL_OUT}/wlr-foreign-toplevel-management-unstable-v1-client-protocol.h)
target_link_libraries(norvane_linux PUBLIC norvane_foreign_toplevel_protocol)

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

# Blocking on a headless sway (two outputs, XWayland), the test process a
# Wayland client of it on a private session bus; skipped without sway.
# Screenshots of each step go to e2e-output/sway in the build tree.
add_executable(norvane_sway_e2e
  ${CMAKE_SOURCE_DIR}/tests/e2e/wayland/SwayE2EMain.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/wayland/SwayBlockingE2ETest.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/wayland/SwaySession.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/DesktopHarness.cpp
  ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
target_link_libraries(norvane_sway_e2e PRIVATE norvane_linux GTest::gtest norvane_warnings)
target_compile_definitions(norvane_sway_e2e PRIVATE
  NORVANE_E2E_OUTPUT="${CMAKE_BINARY_DIR}/e2e-output/sway"
  NORVANE_TEST_TOPLEVEL="$<TARGET_FILE:norvane_test_toplevel>")
add_dependencies(norvane_sway_e2e norvane_test_toplevel)
add_test(NAME e2e_sway_blocking COMMAND dbus-run-session -- $<TARGET_FILE:norvane_sway_e2e>)
set_tests_properties(e2e_sway_blocking PROPERTIES LABELS "e2e;blocking" TIMEOUT 300 SKIP_RETURN_CODE 77)

add_executable(norvane_sway_restart_e2e
  ${CMAKE_SOURCE_DIR}/tests/e2e/wayland/SwayRestartE2ETest.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/wayland/SwaySession.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/DesktopHarness.cpp)
target_link_libraries(norvane_sway_restart_e2e PRIVATE norvane_linux norvane_warnings)
target_include_directories(norvane_sway_restart_e2e PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(norvane_sway_restart_e2e PRIVATE
  NORVANE_TEST_TOPLEVEL="$<TARGET_FILE:norvane_test_toplevel>")
add_dependencies(norvane_sway_restart_e2e norvane_test_toplevel)
add_test(NAME e2e_sway_restart COMMAND dbus-run-session -- $<TARGET_FILE:norvane_sway_restart_e2e>)
set_tests_properties(e2e_sway_restart PROPERTIES LABELS "e2e;blocking" TIMEOUT 120 SKIP_RETURN_CODE 77)

# Shield latency on headless sway (a program printing figures; it starts its
# own sway: dbus-run-session -- norvane_sway_bench).
add_executable(norvane_sway_bench ${CMAKE_SOURCE_DIR}/bench/SwayBlockingBench.cpp
               ${CMAKE_SOURCE_DIR}/tests/e2e/wayland/SwaySession.cpp
               ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/DesktopHarness.cpp
               ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
target_link_libraries(norvane_sway_bench PRIVATE norvane_linux norvane_warnings)
target_include_directories(norvane_sway_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(norvane_sway_bench PRIVATE NORVANE_TEST_TOPLEVEL="$<TARGET_FILE:norvane_test_toplevel>")
add_dependencies(norvane_sway_bench norvane_test_toplevel)
