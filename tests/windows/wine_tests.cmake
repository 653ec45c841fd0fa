# Tests that run under Wine share the build's prefix and its persistent
# wineserver (see tools/wine-run.sh); the last of them ends that server.
add_test(NAME wine_server_stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine LABELS windows)
