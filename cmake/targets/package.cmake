# The Debian package: whatever the install rules put under the prefix (the
# program, its web folder, the launcher and icon, the filter and what it needs).
#   cmake --build build -j2 --target deb   ->  build/norvane_<version>_<arch>.deb
# Packaging installs what is built and does not build everything first (the
# tests and benchmarks are no part of the package).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvane)
set(CPACK_PACKAGE_VENDOR "Wrenfield")
set(CPACK_PACKAGE_CONTACT "Norvane maintainers <norvane@norvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Habit tracker with focus sessions that block distracting apps and websites")
set(CPACK_PACKAGE_DESCRIPTION "Norvane keeps your habits and runs focus sessions. While a session runs, or while a
habit is still due, it keeps chosen applications and websites out of reach; a tray timer mirrors the session and
reminders arrive as notifications.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${NORVANE_PRODUCT_SITE_HOST}/")
# Libraries from what the programs link (WebKitGTK, GTK, the tray and
# notification libraries, libnetfilter_queue, ...), found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs called rather than linked: the filter installs through polkit's
# pkexec and steers traffic with iptables' NFQUEUE rules.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec | policykit-1, iptables")
# Removing the package stops and takes away the web filter the application
# installed outside it; purging takes the users' filter rules too.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/packaging/debian/prerm;${CMAKE_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# `cmake --build build --target deb`: builds the installed programs, then the
# package. Their targets are collected once every target file has been read.
add_custom_target(deb COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
                  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} COMMENT "Packaging norvane as a .deb" VERBATIM)
function(norvane_deb_dependencies)
  foreach(program norvane norvane_web_vendor norvane-webfilter norvane-webfilter-install)
    if(TARGET ${program})
      add_dependencies(deb ${program})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL norvane_deb_dependencies)
