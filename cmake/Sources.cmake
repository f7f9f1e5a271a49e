# Source lists, one per target, by folder: a new object's files join their
# subsystem's target without editing this file.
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
# The desktop families (desktop/x11/, ...), filter/, webfilter/ and browser/
# are separate back-end libraries with their own dependencies (the filter
# process must not link GTK).
file(GLOB NORVANE_LINUX_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/linux/desktop/*.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/notifications/*.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/shell/*.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/system/*.cpp)

file(GLOB NORVANE_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/entry/norvane/*.cpp)

# The web filter process's back end, and the plain C++ it shares with the
# application's back end.
file(GLOB NORVANE_FILTER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/linux/filter/*.cpp)
list(APPEND NORVANE_FILTER_SOURCES
  ${CMAKE_SOURCE_DIR}/platform/linux/desktop/ApplicationIdentity.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/desktop/DesktopIdentifiers.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/system/JournalLogSink.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/system/SystemClock.cpp)

# Fakes of the platform seams, shared by every unit test.
set(NORVANE_FAKE_SOURCES ${CMAKE_SOURCE_DIR}/tests/fakes/FakeMainLoop.cpp)

# Tests of the core logic against fakes (also built with sanitizers).
file(GLOB_RECURSE NORVANE_CORE_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/tests/bridge/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/shell/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/blocking/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/timer/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/notifications/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/webfilter/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/extension/*.cpp)
file(GLOB NORVANE_SEAM_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/platform/*.cpp)
list(APPEND NORVANE_CORE_TEST_SOURCES ${NORVANE_SEAM_TEST_SOURCES})

# Tests of the filter's back end against the real system (sockets, files,
# sock_diag; no privileges needed; also built with sanitizers).
file(GLOB NORVANE_FILTER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/filter/*Test.cpp)
