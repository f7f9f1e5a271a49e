# Source lists, one per target, by folder: a new object's files join their
# subsystem's target without editing this file. Core sources are compiled twice:
# once plain and once with sanitizers for the sanitizer run of the unit tests.
file(GLOB NORVANE_CORE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/*.cpp
  ${CMAKE_SOURCE_DIR}/app/bridge/*.cpp
  ${CMAKE_SOURCE_DIR}/app/shell/*.cpp
  ${CMAKE_SOURCE_DIR}/app/blocking/*.cpp
  ${CMAKE_SOURCE_DIR}/app/webfilter/*.cpp
  ${CMAKE_SOURCE_DIR}/app/timer/*.cpp
  ${CMAKE_SOURCE_DIR}/app/notifications/*.cpp
  ${CMAKE_SOURCE_DIR}/extension/*.cpp)
# Program entries are not library code.
list(FILTER NORVANE_CORE_SOURCES EXCLUDE REGEX "/main\\.cpp$")

# The Linux back ends of the application (GTK, WebKitGTK, GLib, X11, D-Bus).
# Subfolders of platform/linux/ are separate back-end libraries with their own
# dependencies (the filter process must not link GTK).
file(GLOB NORVANE_LINUX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/linux/*.cpp)

set(NORVANE_APP_SOURCES ${CMAKE_SOURCE_DIR}/entry/main.cpp)
