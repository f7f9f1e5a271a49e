# Blocking on KDE Plasma: the workspace behind our KWin script, which ships in
# the bundle (share/norvane/kwin/) and which KWin loads from there.
file(GLOB NORVANE_KWIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/linux/desktop/kwin/*.cpp)
target_sources(norvane_linux PRIVATE ${NORVANE_KWIN_SOURCES})

set(NORVANE_KWIN_SCRIPT ${CMAKE_SOURCE_DIR}/platform/linux/desktop/kwin/norvane-kwin.js)
add_custom_target(norvane_kwin_script ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVANE_SHARE_DIR}/kwin
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${NORVANE_KWIN_SCRIPT} ${NORVANE_SHARE_DIR}/kwin/norvane-kwin.js
  DEPENDS ${NORVANE_KWIN_SCRIPT}
  COMMENT "Copying the KWin script into the bundle")
add_dependencies(norvane norvane_kwin_script)
install(FILES ${NORVANE_KWIN_SCRIPT} DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane/kwin)

# End to end on a headless KWin (started by the test on a private bus and
# runtime folder; skipped where kwin-wayland is not installed).
add_executable(norvane_kwin_e2e
  ${CMAKE_SOURCE_DIR}/tests/e2e/kwin/KWinWorkspaceE2ETest.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/kwin/KWinJourneyE2ETest.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/kwin/HeadlessKWin.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/kwin/KWinScreenshot.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/DesktopHarness.cpp
  ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
target_link_libraries(norvane_kwin_e2e PRIVATE norvane_linux GTest::gtest_main norvane_warnings)
target_compile_definitions(norvane_kwin_e2e PRIVATE
  NORVANE_KWIN_SCRIPT="${NORVANE_SHARE_DIR}/kwin/norvane-kwin.js"
  NORVANE_E2E_OUTPUT="${CMAKE_BINARY_DIR}/e2e-output/kwin"
  NORVANE_TEST_TOPLEVEL="$<TARGET_FILE:norvane_test_toplevel>"
  NORVANE_TEST_WINDOW="$<TARGET_FILE:norvane_test_window>")
add_dependencies(norvane_kwin_e2e norvane_kwin_script norvane_test_toplevel norvane_test_window)
# The workspace alone (it crashes KWin once), then the journey with the shield
# (GTK on KWin's display, so in a process of its own).
add_test(NAME e2e_kwin
         COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/kwin/run-with-kwin.sh $<TARGET_FILE:norvane_kwin_e2e>
                 --gtest_filter=KWinWorkspaceE2ETest.*)
add_test(NAME e2e_kwin_journey
         COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/kwin/run-with-kwin.sh $<TARGET_FILE:norvane_kwin_e2e>
                 --gtest_filter=KWinJourneyE2ETest.*)
set_tests_properties(e2e_kwin e2e_kwin_journey PROPERTIES LABELS "e2e;blocking" TIMEOUT 300 SKIP_RETURN_CODE 77)

# Shield latency and our part of a front change on a headless KWin (a program
# printing figures; run it under tests/e2e/kwin/run-with-kwin.sh).
add_executable(norvane_kwin_bench ${CMAKE_SOURCE_DIR}/bench/KWinBlockingBench.cpp
               ${CMAKE_SOURCE_DIR}/tests/e2e/kwin/HeadlessKWin.cpp
               ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/DesktopHarness.cpp
               ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
target_link_libraries(norvane_kwin_bench PRIVATE norvane_linux norvane_warnings)
target_compile_definitions(norvane_kwin_bench PRIVATE
  NORVANE_KWIN_SCRIPT="${NORVANE_SHARE_DIR}/kwin/norvane-kwin.js"
  NORVANE_TEST_TOPLEVEL="$<TARGET_FILE:norvane_test_toplevel>")
add_dependencies(norvane_kwin_bench norvane_kwin_script norvane_test_toplevel)
