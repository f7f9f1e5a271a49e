# libFuzzer targets (clang only), each over the sanitized core. Every
# fuzz/<Name>Fuzzer.cpp becomes the target <name>_fuzzer (BridgeMessageFuzzer.cpp
# -> bridge_message_fuzzer); its seeds live in fuzz/seeds/<name>/.
file(GLOB NORVANE_FUZZER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*Fuzzer.cpp)
# The filter's parsers of what local users send (packets, stream segments):
# plain C++ from its back end, without the netfilter libraries.
add_library(norvane_filter_parsers STATIC
  ${CMAKE_SOURCE_DIR}/platform/linux/filter/PacketHeaders.cpp
  ${CMAKE_SOURCE_DIR}/platform/linux/filter/PeekBuffer.cpp)
target_link_libraries(norvane_filter_parsers PUBLIC norvane_core)
foreach(source ${NORVANE_FUZZER_SOURCES})
  get_filename_component(stem ${source} NAME_WE)
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" snake ${stem})
  string(TOLOWER ${snake} name)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE norvane_core norvane_filter_parsers)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
