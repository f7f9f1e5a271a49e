# The Debian package: whatever the install rules put under the prefix (the
# program, its web folder, the launcher and icon, the filter and what it needs).
#   cmake --build build -j2 --target deb   ->  build/norvane_<version>_<arch>.deb
# Packaging installs what is built and does not build everything first (the
# tests and benchmarks are no part of the package).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR "DEB;RPM")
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
# Without an emoji font, emoji in habit names show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
# Removing the package stops and takes away the web filter the application
# installed outside it; purging takes the users' filter rules too.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/packaging/debian/prerm;${CMAKE_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The RPM package (Fedora and its relatives): the same files; libraries found
# by rpmbuild from what the programs link (sonames, the same on every
# distribution), the rest under Fedora's names.
#   cmake --build build -j2 --target rpm   ->  build/norvane-<version>-1.<arch>.rpm
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE "LicenseRef-proprietary")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Productivity")
set(CPACK_RPM_PACKAGE_URL "https://${NORVANE_PRODUCT_SITE_HOST}/")
set(CPACK_RPM_PACKAGE_AUTOREQ ON)
set(CPACK_RPM_PACKAGE_REQUIRES "webkit2gtk4.1, gtk3, gtk-layer-shell, libwayland-client, libayatana-appindicator-gtk3, libnotify, libnetfilter_queue, polkit, iptables")
# rpmbuild's Recommends tag (CPack has no variable of its own for it).
set(CPACK_RPM_SPEC_MORE_DEFINE "Recommends: google-noto-color-emoji-fonts")
# The folders the package shares with the system are not the package's own.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /etc/xdg /etc/xdg/autostart /usr/libexec /usr/share/applications /usr/share/icons /usr/share/icons/hicolor
    /usr/share/icons/hicolor/scalable /usr/share/icons/hicolor/scalable/apps /usr/share/metainfo /usr/share/dbus-1
    /usr/share/dbus-1/services /usr/share/polkit-1 /usr/share/polkit-1/actions)
# The Debian removal scripts, with RPM's argument (how many versions remain
# installed: 0 is a removal, anything else an upgrade) turned into Debian's.
foreach(script prerm postrm)
  file(READ ${CMAKE_SOURCE_DIR}/packaging/debian/${script} body)
  string(REGEX REPLACE "^#![^\n]*\n" "" body "${body}")
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/rpm/${script}
       "# RPM runs this with the number of versions left installed: 0 is a removal.\n"
       "if [ \"\$1\" = 0 ]; then set -- remove; else set -- upgrade; fi\n${body}")
endforeach()
set(CPACK_RPM_PRE_UNINSTALL_SCRIPT_FILE ${CMAKE_BINARY_DIR}/packaging/rpm/prerm)
set(CPACK_RPM_POST_UNINSTALL_SCRIPT_FILE ${CMAKE_BINARY_DIR}/packaging/rpm/postrm)
include(CPack)

# `cmake --build build --target deb`: builds the installed programs, then the
# package. Their targets are collected once every target file has been read.
add_custom_target(deb COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
                  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} COMMENT "Packaging norvane as a .deb" VERBATIM)
add_custom_target(rpm COMMAND ${CMAKE_CPACK_COMMAND} -G RPM --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
                  WORKING_DIRECTORY ${CMAKE_BINARY_DIR} COMMENT "Packaging norvane as an .rpm" VERBATIM)
function(norvane_deb_dependencies)
  foreach(program norvane norvane_web_vendor norvane-webfilter norvane-webfilter-install)
    if(TARGET ${program})
      add_dependencies(deb ${program})
      add_dependencies(rpm ${program})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL norvane_deb_dependencies)

# AppStream metadata, so software centres list Norvane properly.
configure_file(${CMAKE_SOURCE_DIR}/packaging/metainfo/com.wrenfield.app.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/share/metainfo/com.wrenfield.app.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/share/metainfo/com.wrenfield.app.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Both packages, built and looked into: their files, dependencies and removal
# scripts; the metadata as software centres check it.
find_program(APPSTREAMCLI appstreamcli)
add_test(NAME packaging_metainfo
         COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/metainfo-test.sh ${CMAKE_BINARY_DIR}/share/metainfo/com.wrenfield.app.metainfo.xml)
set_tests_properties(packaging_metainfo PROPERTIES LABELS packaging TIMEOUT 60 SKIP_RETURN_CODE 77)
add_test(NAME packaging_packages
         COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/packages-test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})
set_tests_properties(packaging_packages PROPERTIES LABELS packaging TIMEOUT 600 SKIP_RETURN_CODE 77 RUN_SERIAL ON)
