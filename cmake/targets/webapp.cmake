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
