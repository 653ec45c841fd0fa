# The Windows program: a GUI-subsystem executable (no console window) with its
# icon, manifest and version information. Included from desktop/CMakeLists.txt
# when building for Windows; uses BRIKOLT_ICON_ICO from icons.cmake.

include(${CMAKE_CURRENT_LIST_DIR}/windows_version.cmake)
brikolt_version_numbers("${BRIKOLT_VERSION}" BRIKOLT_VERSION_NUMBERS)
set(BRIKOLT_MANIFEST ${PROJECT_SOURCE_DIR}/desktop/resources/brikolt.manifest)
set(BRIKOLT_RC ${CMAKE_CURRENT_BINARY_DIR}/generated/brikolt.rc)
configure_file(${PROJECT_SOURCE_DIR}/desktop/resources/brikolt.rc.in ${BRIKOLT_RC} @ONLY)
set_source_files_properties(${BRIKOLT_RC} PROPERTIES OBJECT_DEPENDS "${BRIKOLT_ICON_ICO};${BRIKOLT_MANIFEST}")

add_executable(brikolt WIN32 main/main.cpp ${BRIKOLT_RC})
target_link_libraries(brikolt PRIVATE brikolt_core brikolt_shell_win32 brikolt_version)
add_dependencies(brikolt brikolt_icons)
