# Blocking on the desktop: the EWMH workspace over its own XCB connection.
# platform/linux/x11/ joins the Linux back end.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
file(GLOB NORVANE_X11_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/linux/x11/*.cpp)
target_sources(norvane_linux PRIVATE ${NORVANE_X11_SOURCES})
target_link_libraries(norvane_linux PUBLIC PkgConfig::XCB)
