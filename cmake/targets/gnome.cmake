# GNOME Shell: the C++ client of our Shell extension joins the Linux back end,
# and the extension is built from its one source for both module styles
# (modules/ for GNOME 45 and later, imports/ for 43 and 44) into the bundle.
file(GLOB NORVANE_GNOME_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/linux/desktop/gnome/*.cpp)
target_sources(norvane_linux PRIVATE ${NORVANE_GNOME_SOURCES})

# Raised with every change to the extension, so installed copies are replaced.
set(NORVANE_GNOME_EXTENSION_VERSION 2)
set(NORVANE_GNOME_EXTENSION_UUID norvane@wrenfield.com)
set(gnome_extension_source ${CMAKE_SOURCE_DIR}/platform/linux/desktop/gnome/extension)
set(gnome_extension_out ${NORVANE_SHARE_DIR}/gnome-shell-extension)
file(GLOB gnome_extension_inputs CONFIGURE_DEPENDS ${gnome_extension_source}/*)
set(gnome_extension_outputs)
foreach(style modules imports)
  list(APPEND gnome_extension_outputs ${gnome_extension_out}/${style}/extension.js ${gnome_extension_out}/${style}/metadata.json)
  add_custom_command(
    OUTPUT ${gnome_extension_out}/${style}/extension.js ${gnome_extension_out}/${style}/metadata.json
    COMMAND ${CMAKE_COMMAND} -DSTYLE=${style} -DSOURCE=${gnome_extension_source} -DOUTPUT=${gnome_extension_out}/${style}
            -DUUID=${NORVANE_GNOME_EXTENSION_UUID} -DEXTENSION_VERSION=${NORVANE_GNOME_EXTENSION_VERSION}
            -P ${gnome_extension_source}/build.cmake
    DEPENDS ${gnome_extension_inputs}
    COMMENT "Building the GNOME Shell extension (${style})")
endforeach()
add_custom_target(norvane_gnome_extension ALL DEPENDS ${gnome_extension_outputs})
install(DIRECTORY ${gnome_extension_out}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane/gnome-shell-extension)

# End to end on a headless GNOME Shell (skipped where gnome-shell is missing).
add_executable(norvane_gnome_e2e
  ${CMAKE_SOURCE_DIR}/tests/e2e/gnome/GnomeE2ETest.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/gnome/GnomeSession.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/DesktopHarness.cpp
  ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
target_link_libraries(norvane_gnome_e2e PRIVATE norvane_linux GTest::gtest GTest::gtest_main norvane_warnings)
target_compile_definitions(norvane_gnome_e2e PRIVATE
  NORVANE_GNOME_EXTENSION_BUNDLE="${gnome_extension_out}"
  NORVANE_E2E_OUTPUT="${CMAKE_BINARY_DIR}/e2e-output/gnome"
  NORVANE_TEST_TOPLEVEL="$<TARGET_FILE:norvane_test_toplevel>")
add_dependencies(norvane_gnome_e2e norvane_gnome_extension norvane_test_toplevel)
# Each in its own Shell: the journey, the Shell restarting (its Wayland
# display goes with it, so without GTK), and the reach without the extension
# and with it switched off.
set(gnome_run ${CMAKE_SOURCE_DIR}/tests/e2e/gnome/run-under-gnome-shell.sh ${gnome_extension_out} ${NORVANE_GNOME_EXTENSION_UUID})
add_test(NAME e2e_gnome COMMAND ${gnome_run} $<TARGET_FILE:norvane_gnome_e2e> --gtest_filter=GnomeJourney.*)
add_test(NAME e2e_gnome_restart COMMAND ${gnome_run} $<TARGET_FILE:norvane_gnome_e2e> --gtest_filter=GnomeShellRestart.*)
add_test(NAME e2e_gnome_missing COMMAND ${CMAKE_COMMAND} -E env NORVANE_GNOME_EXTENSION=absent
         ${gnome_run} $<TARGET_FILE:norvane_gnome_e2e> --gtest_filter=GnomeReach.MissingThenInstalledNeedsARestart)
add_test(NAME e2e_gnome_disabled COMMAND ${CMAKE_COMMAND} -E env NORVANE_GNOME_EXTENSION=disabled
         ${gnome_run} $<TARGET_FILE:norvane_gnome_e2e> --gtest_filter=GnomeReach.DisabledThenEnabledIsTracked)
add_test(NAME e2e_gnome_limits COMMAND ${gnome_run} $<TARGET_FILE:norvane_gnome_e2e> --gtest_filter=GnomeLimits.*)
set_tests_properties(e2e_gnome e2e_gnome_restart e2e_gnome_missing e2e_gnome_disabled e2e_gnome_limits PROPERTIES
                     LABELS "e2e;blocking;gnome" TIMEOUT 300 SKIP_RETURN_CODE 77)

# Shield latency on the headless Shell (a program printing figures; run it
# under tests/e2e/gnome/run-under-gnome-shell.sh, see its first lines).
add_executable(norvane_gnome_bench ${CMAKE_SOURCE_DIR}/bench/GnomeBlockingBench.cpp
               ${CMAKE_SOURCE_DIR}/tests/e2e/gnome/GnomeSession.cpp
               ${CMAKE_SOURCE_DIR}/tests/e2e/blocking/DesktopHarness.cpp
               ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
target_link_libraries(norvane_gnome_bench PRIVATE norvane_linux norvane_warnings)
target_include_directories(norvane_gnome_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(norvane_gnome_bench PRIVATE NORVANE_TEST_TOPLEVEL="$<TARGET_FILE:norvane_test_toplevel>")
add_dependencies(norvane_gnome_bench norvane_gnome_extension norvane_test_toplevel)
