# libFuzzer targets (clang only), each over the sanitized core.
function(norvane_fuzzer name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE norvane_core)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

norvane_fuzzer(bridge_message_fuzzer ${CMAKE_SOURCE_DIR}/fuzz/BridgeMessageFuzzer.cpp)
norvane_fuzzer(path_resolve_fuzzer ${CMAKE_SOURCE_DIR}/fuzz/PathResolveFuzzer.cpp)
