# The web application's npm packages, copied into the bundle at build time so
# nothing is fetched at run time. `./dev` installs them (npm ci in web-vendor/).
set(NORVANE_WEB_PACKAGES ${CMAKE_SOURCE_DIR}/web-vendor/node_modules)
set(NORVANE_CAPACITOR_CORE ${NORVANE_WEB_PACKAGES}/@capacitor/core/dist/index.js)
set(NORVANE_WEB_VENDOR ${NORVANE_SHARE_DIR}/web/vendor)

if(NOT EXISTS ${NORVANE_CAPACITOR_CORE})
  message(WARNING "web-vendor/node_modules is missing: run `npm ci` in web-vendor/ (./dev does) before building")
endif()

add_custom_command(OUTPUT ${NORVANE_WEB_VENDOR}/capacitor-core.js
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NORVANE_WEB_VENDOR}
  COMMAND ${CMAKE_COMMAND} -E copy ${NORVANE_CAPACITOR_CORE} ${NORVANE_WEB_VENDOR}/capacitor-core.js
  DEPENDS ${NORVANE_CAPACITOR_CORE}
  COMMENT "Copying @capacitor/core into the web bundle")
add_custom_target(norvane_web_vendor ALL DEPENDS ${NORVANE_WEB_VENDOR}/capacitor-core.js)
add_dependencies(norvane norvane_web_vendor)

install(FILES ${NORVANE_WEB_VENDOR}/capacitor-core.js DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane/web/vendor)

# A newcomer's journeys through the real program and its real web application.
add_test(NAME e2e_app_journeys
  COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-under-x.sh ${CMAKE_SOURCE_DIR}/tests/e2e/app/journeys.sh
          $<TARGET_FILE:norvane>)
set_tests_properties(e2e_app_journeys PROPERTIES LABELS e2e TIMEOUT 300)

# Start-up and memory against WebKitGTK's MiniBrowser (bench/startup-memory.sh).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
add_executable(norvane_startup_bench ${CMAKE_SOURCE_DIR}/bench/StartupMemoryBench.cpp)
target_link_libraries(norvane_startup_bench PRIVATE PkgConfig::X11 norvane_warnings)

# The web application's own logic (day keys, streaks, focus sessions, stored
# data) under Node's test runner, against the bundle as built.
find_program(NORVANE_NODE node)
if(NORVANE_NODE)
  file(GLOB NORVANE_WEB_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/web/*.test.mjs)
  add_test(NAME web_logic COMMAND ${NORVANE_NODE} --test ${NORVANE_WEB_TESTS})
  set_tests_properties(web_logic PROPERTIES ENVIRONMENT NORVANE_WEB=${NORVANE_SHARE_DIR}/web)
endif()

# The real program in bundles of its own whose start page loads the web
# application in frames: the layout and focus-ring checks (a test), and the
# web application's benchmark (bench/webapp.sh). Each page reports through
# the window's title.
function(norvane_app_harness target root pages)
  add_custom_target(${target} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${root}/bin ${root}/share/norvane/web/vendor
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/web ${root}/share/norvane/web
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/index.html ${root}/share/norvane/web/app.html
    COMMAND ${CMAKE_COMMAND} -E copy ${NORVANE_CAPACITOR_CORE} ${root}/share/norvane/web/vendor/capacitor-core.js
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tests/e2e/app/checks/frame.js ${root}/share/norvane/web/frame.js
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${pages} ${root}/share/norvane/web
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:norvane> ${root}/bin/norvane
    DEPENDS norvane
    COMMENT "Laying out ${target}")
endfunction()
norvane_app_harness(norvane_app_checks ${CMAKE_BINARY_DIR}/app-checks ${CMAKE_SOURCE_DIR}/tests/e2e/app/checks)
norvane_app_harness(norvane_app_bench ${CMAKE_BINARY_DIR}/app-bench ${CMAKE_SOURCE_DIR}/bench/webapp)
add_dependencies(norvane_app_checks norvane_web_vendor)
add_dependencies(norvane_app_bench norvane_web_vendor)

add_test(NAME e2e_app_layout
  COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-under-x.sh ${CMAKE_SOURCE_DIR}/tests/e2e/app/page-checks.sh
          ${CMAKE_BINARY_DIR}/app-checks/bin/norvane checks)
set_tests_properties(e2e_app_layout PROPERTIES LABELS e2e TIMEOUT 300)
norvane_app_harness(norvane_app_shots ${CMAKE_BINARY_DIR}/app-shots ${CMAKE_SOURCE_DIR}/tests/e2e/app/shots)
add_dependencies(norvane_app_shots norvane_web_vendor)

# Every screen, light and dark, narrow, middling and maximised, into the test output.
add_test(NAME e2e_app_screenshots
  COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-under-x.sh ${CMAKE_SOURCE_DIR}/tests/e2e/app/screenshots.sh
          ${CMAKE_BINARY_DIR}/app-shots/bin/norvane ${CMAKE_BINARY_DIR}/test-output/screenshots)
set_tests_properties(e2e_app_screenshots PROPERTIES LABELS e2e TIMEOUT 600)
