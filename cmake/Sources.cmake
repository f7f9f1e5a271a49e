# Source lists, one per target. Core sources are compiled twice: once plain and
# once with sanitizers for the sanitizer run of the unit tests.
set(NORVANE_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/platform/Log.cpp
  ${CMAKE_SOURCE_DIR}/platform/LocalTime.cpp
  ${CMAKE_SOURCE_DIR}/platform/SettingsStore.cpp
  ${CMAKE_SOURCE_DIR}/app/bridge/Bridge.cpp
  ${CMAKE_SOURCE_DIR}/app/bridge/BridgeScript.cpp
  ${CMAKE_SOURCE_DIR}/app/bridge/JsonText.cpp
  ${CMAKE_SOURCE_DIR}/app/shell/WebSchemeHandler.cpp
  ${CMAKE_SOURCE_DIR}/app/shell/MimeTypes.cpp
  ${CMAKE_SOURCE_DIR}/app/shell/AppDelegate.cpp
)

set(NORVANE_LINUX_SOURCES
  ${CMAKE_SOURCE_DIR}/platform/linux/GlibMainLoop.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/SystemClock.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/JsonSettingsStore.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/JournalLogSink.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/GioContentTypes.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/WebKitWebView.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/GtkMainWindow.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/BundlePaths.cpp
)

set(NORVANE_APP_SOURCES
  ${CMAKE_SOURCE_DIR}/app/shell/main.cpp
)
