# libFuzzer targets (clang only), each over the sanitized core and filter. Every
# fuzz/<Name>Fuzzer.cpp becomes the target <name>_fuzzer (BridgeMessageFuzzer.cpp
# -> bridge_message_fuzzer); its seeds live in fuzz/seeds/<name>/.
file(GLOB NORVANE_FUZZER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*Fuzzer.cpp)
foreach(source ${NORVANE_FUZZER_SOURCES})
  get_filename_component(stem ${source} NAME_WE)
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" snake ${stem})
  string(TOLOWER ${snake} name)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE norvane_core norvane_filter)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
