# Tests that run under Wine share the build's prefix and its persistent
# wineserver (see tools/wine-run.sh); the last of them ends that server.
add_test(NAME wine_server_stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine LABELS windows)

# The program starts (GUI subsystem, no console) and, with no web view to
# run, reports that on standard error as its entry does for any failed run.
add_test(NAME windows_program_start
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_program_start.sh ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:brikolt>)
set_tests_properties(windows_program_start PROPERTIES FIXTURES_REQUIRED wine LABELS windows)

# The resources read back from the executable, field by field.
brikolt_version_numbers("${BRIKOLT_VERSION}" fixed_version)
string(REPLACE "," "." fixed_version "${fixed_version}")
add_test(NAME windows_resources
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_resources.py
                 $<TARGET_FILE:brikolt> ${BRIKOLT_VERSION} ${fixed_version})
set_tests_properties(windows_resources PROPERTIES LABELS windows)
add_test(NAME windows_version_numbers COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/version_numbers_test.cmake)
set_tests_properties(windows_version_numbers PROPERTIES LABELS windows)
