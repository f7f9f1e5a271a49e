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
  ${CMAKE_SOURCE_DIR}/tests/e2e/notifications/NotificationServerE2ETest.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/notifications/StatusItemE2ETest.cpp)
target_link_libraries(norvane_notify_e2e PRIVATE norvane_linux GTest::gtest norvane_warnings)
target_compile_definitions(norvane_notify_e2e PRIVATE NORVANE_SOURCE_WEB="${CMAKE_SOURCE_DIR}/web")
add_test(NAME e2e_notifications
         COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-under-x.sh $<TARGET_FILE:norvane_notify_e2e>)
set_tests_properties(e2e_notifications PROPERTIES LABELS e2e TIMEOUT 300)

# A click on a notification of an earlier run starts the program through D-Bus
# activation and reaches its page: the program's shell bundle, a stand-in for
# GNOME Shell's org.gtk.Notifications, and a bus of its own.
add_executable(norvane_fake_gtk_notifications ${CMAKE_SOURCE_DIR}/tests/e2e/notifications/FakeGtkNotifications.cpp)
target_link_libraries(norvane_fake_gtk_notifications PRIVATE PkgConfig::GTK norvane_warnings)
add_dependencies(norvane_notify_e2e norvane_fake_gtk_notifications norvane_shell_e2e_bundle)
add_test(NAME e2e_notification_restart
         COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/notification-restart-e2e.sh ${CMAKE_BINARY_DIR}/e2e-shell/bin/norvane
                 $<TARGET_FILE:norvane_fake_gtk_notifications>)
set_tests_properties(e2e_notification_restart PROPERTIES LABELS e2e TIMEOUT 300)

# D-Bus activation of the application (its desktop file says DBusActivatable):
# a desktop starts it, or hands it a notification's answer, by its bus name.
# Written at install time: the program's path is the prefix installed to (the
# package's /usr, not the build's default).
install(CODE "
  set(NORVANE_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/norvane\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/com.wrenfield.app.service.in\"
                 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/dbus-1/services/com.wrenfield.app.service\" @ONLY)")

# Benchmarks at 10,000 pending notifications join the shared benchmark program;
# the state-file figure uses the real settings store of the Linux back end.
target_sources(norvane_bench PRIVATE ${CMAKE_SOURCE_DIR}/bench/NotificationsBench.cpp)
target_link_libraries(norvane_bench PRIVATE norvane_linux)
