# Web filter control: the application's Linux back end for the filter (its
# configuration file, the IPC client, activation through pkexec) joins the
# application's back end; it needs no library of its own. The installer that
# pkexec runs as root is a program of its own: its entry composes the steps in
# platform/linux/webfilter/installer/ (a library of their own, which the
# installer's tests link too), and it links nothing else of ours.
file(GLOB NORVANE_WEBFILTER_CONTROL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/linux/webfilter/*.cpp)
target_sources(norvane_linux PRIVATE ${NORVANE_WEBFILTER_CONTROL_SOURCES})

file(GLOB NORVANE_WEBFILTER_INSTALLER_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/platform/linux/webfilter/installer/*.cpp)
add_library(norvane_webfilter_installer STATIC ${NORVANE_WEBFILTER_INSTALLER_SOURCES})
target_include_directories(norvane_webfilter_installer PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(norvane_webfilter_installer PUBLIC nlohmann_json::nlohmann_json PRIVATE norvane_warnings)

add_executable(norvane-webfilter-install ${CMAKE_SOURCE_DIR}/entry/norvane-webfilter-install/main.cpp)
target_link_libraries(norvane-webfilter-install PRIVATE norvane_webfilter_installer norvane_warnings)
# The unit beside the packaged filter, as installed.
add_custom_command(TARGET norvane-webfilter-install POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/webfilter/norvane-webfilter.service
          $<TARGET_FILE_DIR:norvane-webfilter-install>/norvane-webfilter.service)
# The application carries the filter and its installer.
add_dependencies(norvane norvane-webfilter norvane-webfilter-install)

# Installed: the packaged filter, its manifest, unit and installer in
# libexec/norvane/ (the application finds them relative to itself), and the
# polkit action naming the installer by the path it has once installed (the
# Debian package's prefix when packaging).
if(CPACK_PACKAGING_INSTALL_PREFIX)
  set(NORVANE_INSTALLED_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
else()
  set(NORVANE_INSTALLED_PREFIX ${CMAKE_INSTALL_PREFIX})
endif()
set(NORVANE_WEBFILTER_INSTALLER ${NORVANE_INSTALLED_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/norvane/norvane-webfilter-install)
configure_file(${CMAKE_SOURCE_DIR}/packaging/polkit/com.wrenfield.app.webfilter.policy.in
               ${CMAKE_BINARY_DIR}/packaging/com.wrenfield.app.webfilter.policy @ONLY)
install(TARGETS norvane-webfilter-install RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/norvane)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/webfilter/norvane-webfilter.service
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/norvane)
install(FILES ${CMAKE_BINARY_DIR}/packaging/com.wrenfield.app.webfilter.policy
        DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
# The installed manifest names this build, which the application compares
# with the build it last activated: a new version replaces the running filter.
install(CODE "
  set(manifest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/norvane/norvane-webfilter.json\")
  file(READ \${manifest} text)
  string(JSON text SET \${text} CFBundleVersion \"\\\"${PROJECT_VERSION}\\\"\")
  file(WRITE \${manifest} \${text})
")

# End to end, as root in a network namespace of the test's own: the real
# application objects, the installer and norvane-webfilter.
add_executable(norvane_webfilter_control_e2e ${CMAKE_SOURCE_DIR}/tests/e2e/webfilter/WebFilterControlE2E.cpp
               ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)
target_link_libraries(norvane_webfilter_control_e2e PRIVATE norvane_linux GTest::gtest norvane_warnings)
target_compile_definitions(norvane_webfilter_control_e2e PRIVATE
  NORVANE_WEBFILTER="$<TARGET_FILE:norvane-webfilter>"
  NORVANE_WEBFILTER_INSTALL="$<TARGET_FILE:norvane-webfilter-install>")
add_dependencies(norvane_webfilter_control_e2e norvane-webfilter norvane-webfilter-install)
add_test(NAME e2e_webfilter_control COMMAND norvane_webfilter_control_e2e)
set_tests_properties(e2e_webfilter_control PROPERTIES LABELS "e2e;webfilter" TIMEOUT 300)
