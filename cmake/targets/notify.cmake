# Session timer and notifications: the tray and notification libraries of the
# Linux back ends, their end-to-end tests and benchmarks.
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
target_link_libraries(norvane_linux PUBLIC PkgConfig::APPINDICATOR PkgConfig::LIBNOTIFY)

# End to end on a private session bus under Xvfb: notifications shown by dunst
# and answered through dunstctl; the status item read and clicked over D-Bus.
add_executable(norvane_notify_e2e
  ${CMAKE_SOURCE_DIR}/tests/e2e/notifications/E2EMain.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/notifications/SessionBus.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/notifications/NotificationsE2ETest.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/notifications/StatusItemE2ETest.cpp)
target_link_libraries(norvane_notify_e2e PRIVATE norvane_linux GTest::gtest norvane_warnings)
target_compile_definitions(norvane_notify_e2e PRIVATE NORVANE_SOURCE_WEB="${CMAKE_SOURCE_DIR}/web")
add_test(NAME e2e_notifications
         COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-under-x.sh $<TARGET_FILE:norvane_notify_e2e>)
set_tests_properties(e2e_notifications PROPERTIES LABELS e2e TIMEOUT 300)

# Benchmarks at 10,000 pending notifications join the shared benchmark program;
# the state-file figure uses the real settings store of the Linux back end.
target_sources(norvane_bench PRIVATE ${CMAKE_SOURCE_DIR}/bench/NotificationsBench.cpp)
target_link_libraries(norvane_bench PRIVATE norvane_linux)
