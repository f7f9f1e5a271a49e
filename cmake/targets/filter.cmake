# The web filter process, norvane-webfilter, and its Linux back end: the
# netfilter queue and packet rules, sock_diag, inotify and Unix sockets. It
# links no GTK, GLib or WebKit.
norvane_filter_library()

add_executable(norvane-webfilter ${CMAKE_SOURCE_DIR}/entry/norvane-webfilter/main.cpp)
target_link_libraries(norvane-webfilter PRIVATE norvane_filter norvane_warnings)
# The manifest beside the program, as installed.
add_custom_command(TARGET norvane-webfilter POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/webfilter/norvane-webfilter.json
          $<TARGET_FILE_DIR:norvane-webfilter>/norvane-webfilter.json)
install(TARGETS norvane-webfilter RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/norvane)
install(FILES packaging/webfilter/norvane-webfilter.json DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/norvane)

find_package(GTest REQUIRED)
include(GoogleTest)
# Tests of the filter's back end against the real system (sockets, files,
# sock_diag; no privileges needed).
add_executable(norvane_filter_tests ${NORVANE_FILTER_TEST_SOURCES})
target_link_libraries(norvane_filter_tests PRIVATE norvane_filter GTest::gtest_main norvane_warnings)
norvane_precompile(norvane_filter_tests)
gtest_discover_tests(norvane_filter_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "unit;filter")

# The real filter in a network namespace of the test's own: loopback only,
# iptables rules and the process inside it. Needs root; skips otherwise.
add_executable(norvane_filter_e2e ${CMAKE_SOURCE_DIR}/tests/filter/namespace/WebFilterNamespaceE2E.cpp)
target_link_libraries(norvane_filter_e2e PRIVATE norvane_filter GTest::gtest norvane_warnings)
target_compile_definitions(norvane_filter_e2e PRIVATE
  NORVANE_WEBFILTER="$<TARGET_FILE:norvane-webfilter>")
add_dependencies(norvane_filter_e2e norvane-webfilter)
add_test(NAME e2e_webfilter_namespace COMMAND norvane_filter_e2e)
set_tests_properties(e2e_webfilter_namespace PROPERTIES LABELS "e2e;filter" TIMEOUT 300)
# What would let a browser's defaults past the filter: HTTPS records, public
# encrypted DNS resolvers, DNS over TLS (a local DNS server in the namespace).
add_executable(norvane_filter_bypass_e2e ${CMAKE_SOURCE_DIR}/tests/filter/namespace/EncryptedBypassNamespaceE2E.cpp)
target_link_libraries(norvane_filter_bypass_e2e PRIVATE norvane_filter GTest::gtest norvane_warnings)
target_compile_definitions(norvane_filter_bypass_e2e PRIVATE
  NORVANE_WEBFILTER="$<TARGET_FILE:norvane-webfilter>")
add_dependencies(norvane_filter_bypass_e2e norvane-webfilter)
add_test(NAME e2e_webfilter_bypass_namespace COMMAND norvane_filter_bypass_e2e)
set_tests_properties(e2e_webfilter_bypass_namespace PROPERTIES LABELS "e2e;filter" TIMEOUT 180)

# Verdict throughput, host-name parsing and rules loading at scale.
target_sources(norvane_bench PRIVATE ${CMAKE_SOURCE_DIR}/bench/FilterBench.cpp)

# The latency a connection gains in the queue, in a namespace of its own (root).
add_executable(norvane_filter_latency_bench ${CMAKE_SOURCE_DIR}/bench/FilterLatencyBench.cpp)
target_link_libraries(norvane_filter_latency_bench PRIVATE norvane_filter norvane_warnings)
add_dependencies(norvane_filter_latency_bench norvane-webfilter)

# What the filter runs per queued packet: a peeked flow's verdict, naming a
# flow's application among many processes, the verdict with a full flow table.
find_package(benchmark REQUIRED)
add_executable(norvane_filter_bench ${CMAKE_SOURCE_DIR}/bench/FilterFlowBench.cpp)
target_link_libraries(norvane_filter_bench PRIVATE norvane_filter benchmark::benchmark norvane_warnings)
