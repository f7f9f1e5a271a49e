# The browser guard on Linux: the companion WebExtension, its native-messaging
# host norvane-browser-host (installed beside norvane) and the application's
# side of them in platform/linux/browser/.
pkg_check_modules(BROWSER_GLIB REQUIRED IMPORTED_TARGET gio-2.0)
file(GLOB NORVANE_BROWSER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/linux/browser/*.cpp)
add_library(norvane_browser STATIC ${NORVANE_BROWSER_SOURCES})
target_link_libraries(norvane_browser PUBLIC norvane_core PkgConfig::BROWSER_GLIB PRIVATE norvane_warnings)
norvane_precompile(norvane_browser)

# The host names its browser through the application identity table.
add_executable(norvane-browser-host ${CMAKE_SOURCE_DIR}/entry/norvane-browser-host/main.cpp
               ${CMAKE_SOURCE_DIR}/platform/linux/desktop/ApplicationIdentity.cpp
               ${CMAKE_SOURCE_DIR}/platform/linux/desktop/DesktopIdentifiers.cpp)
target_link_libraries(norvane-browser-host PRIVATE norvane_browser norvane_warnings)
install(TARGETS norvane-browser-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The extension, unpacked, beside the web application; its one built file
# names the product site host.
set(NORVANE_EXTENSION_DIR ${NORVANE_SHARE_DIR}/browser-extension)
# A host under .invalid can never be reached: the companion shows the page.
if(NORVANE_PRODUCT_SITE_HOST MATCHES "\\.invalid$")
  set(NORVANE_OWN_BLOCKED_PAGE true)
else()
  set(NORVANE_OWN_BLOCKED_PAGE false)
endif()
configure_file(${CMAKE_SOURCE_DIR}/browser-extension/config.js.in ${CMAKE_BINARY_DIR}/browser-extension-config.js @ONLY)
add_custom_target(norvane_browser_extension ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${NORVANE_EXTENSION_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/browser-extension ${NORVANE_EXTENSION_DIR}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${NORVANE_EXTENSION_DIR}/config.js.in
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/browser-extension-config.js ${NORVANE_EXTENSION_DIR}/config.js
  COMMENT "Laying out the browser companion extension")
install(DIRECTORY browser-extension/ DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane/browser-extension
        PATTERN "config.js.in" EXCLUDE)
install(FILES ${CMAKE_BINARY_DIR}/browser-extension-config.js DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane/browser-extension
        RENAME config.js)

target_link_libraries(norvane PRIVATE norvane_browser)
add_dependencies(norvane norvane-browser-host norvane_browser_extension)

find_package(GTest REQUIRED)
include(GoogleTest)
# The host's framing and relay, the companion tabs and the listener.
file(GLOB NORVANE_BROWSER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/browser/*Test.cpp)
add_executable(norvane_browser_tests ${NORVANE_BROWSER_TEST_SOURCES} ${NORVANE_FAKE_SOURCES})
target_link_libraries(norvane_browser_tests PRIVATE norvane_browser GTest::gtest_main norvane_warnings)
target_compile_definitions(norvane_browser_tests PRIVATE
  NORVANE_BROWSER_HOST="$<TARGET_FILE:norvane-browser-host>"
  NORVANE_EXTENSION_SOURCE="${CMAKE_SOURCE_DIR}/browser-extension")
add_dependencies(norvane_browser_tests norvane-browser-host)
norvane_precompile(norvane_browser_tests)
gtest_discover_tests(norvane_browser_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit;browser")

# The extension's fixed id is the one the hosts' manifests allow.
add_test(NAME browser_extension_id
  COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/browser/extension-id-test.py ${CMAKE_SOURCE_DIR})
set_tests_properties(browser_extension_id PROPERTIES LABELS "unit;browser")

# End to end with a real Chromium under Xvfb and openbox (skipped where
# Chromium is not installed): the guard driven by the application's own parts.
add_executable(norvane_browser_guard_driver ${CMAKE_SOURCE_DIR}/tests/e2e/browser/GuardDriver.cpp)
target_link_libraries(norvane_browser_guard_driver PRIVATE norvane_browser norvane_linux norvane_warnings)
add_dependencies(norvane_browser_guard_driver norvane-browser-host norvane_browser_extension)
add_test(NAME e2e_browser_guard
  COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-under-x.sh ${CMAKE_SOURCE_DIR}/tests/e2e/browser/browser-guard-e2e.sh
          $<TARGET_FILE:norvane_browser_guard_driver> ${NORVANE_EXTENSION_DIR})
set_tests_properties(e2e_browser_guard PROPERTIES LABELS "e2e;browser" TIMEOUT 180 SKIP_RETURN_CODE 77)
