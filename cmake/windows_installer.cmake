# The Windows installer and the portable ZIP (cmake/windows_package.cmake),
# built with every Windows build once the program has its web-view loader.
# Included from desktop/CMakeLists.txt after windows_program.cmake.
#
# BRIKOLT_SIGN_PKCS12 names a PKCS#12 file to sign the program, the
# uninstaller and the installer with; its password comes from the environment
# variable BRIKOLT_SIGN_PASSWORD when the build runs, so it stays out of the
# cache and the generated build files.

set(BRIKOLT_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file to sign the Windows program and installer with (password: environment BRIKOLT_SIGN_PASSWORD)")
set(BRIKOLT_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping service for the signatures (optional)")

find_program(BRIKOLT_MAKENSIS makensis)
find_program(BRIKOLT_OSSLSIGNCODE osslsigncode)
if(BRIKOLT_SIGN_PKCS12 AND NOT BRIKOLT_OSSLSIGNCODE)
  message(FATAL_ERROR "BRIKOLT_SIGN_PKCS12 is set, but osslsigncode is not installed")
endif()
if(BRIKOLT_SIGN_PKCS12 AND NOT BRIKOLT_SIGN_TIMESTAMP_URL AND NOT DEFINED ENV{BRIKOLT_SIGN_TIMESTAMP_URL})
  message(WARNING "Signing without a time-stamping service (BRIKOLT_SIGN_TIMESTAMP_URL): Windows will treat "
                  "the signatures as invalid once the certificate expires, and every copy already handed out "
                  "with them.")
endif()
if(NOT BRIKOLT_MAKENSIS)
  message(STATUS "makensis not found: the Windows installer is skipped")
  return()
endif()

# What the packaging script needs, for the build and for the tests that run
# it again with another version or certificate.
set(BRIKOLT_PACKAGE_SETTINGS ${CMAKE_BINARY_DIR}/package/package_settings.cmake CACHE INTERNAL "")
set(settings "")
foreach(pair
    "PROGRAM;$<TARGET_FILE:brikolt>" "LOADER;${BRIKOLT_WEBVIEW2_LOADER_DLL}" "ICON;${BRIKOLT_ICON_ICO}"
    "NSI;${PROJECT_SOURCE_DIR}/desktop/resources/brikolt.nsi" "VERSION;${BRIKOLT_VERSION}"
    "HELP_LINK;${BRIKOLT_DEFAULT_SERVER}/aplikace" "OUTPUT_DIR;${CMAKE_BINARY_DIR}"
    "MAKENSIS;${BRIKOLT_MAKENSIS}" "OSSLSIGNCODE;${BRIKOLT_OSSLSIGNCODE}"
    "SIGN_PKCS12;${BRIKOLT_SIGN_PKCS12}" "SIGN_TIMESTAMP_URL;${BRIKOLT_SIGN_TIMESTAMP_URL}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  string(APPEND settings "if(NOT DEFINED ${name})\n  set(${name} \"${value}\")\nendif()\n")
endforeach()
file(GENERATE OUTPUT ${BRIKOLT_PACKAGE_SETTINGS} CONTENT "${settings}")

set(BRIKOLT_SETUP_EXE ${CMAKE_BINARY_DIR}/Brikolt-${BRIKOLT_VERSION}-setup.exe CACHE INTERNAL "")
set(BRIKOLT_SETUP_ICON ${BRIKOLT_ICON_ICO} CACHE INTERNAL "")
set(BRIKOLT_PORTABLE_ZIP ${CMAKE_BINARY_DIR}/Brikolt-${BRIKOLT_VERSION}-windows-x64.zip)
add_custom_command(
  OUTPUT ${BRIKOLT_SETUP_EXE} ${BRIKOLT_PORTABLE_ZIP}
  COMMAND ${CMAKE_COMMAND} -DSETTINGS=${BRIKOLT_PACKAGE_SETTINGS} -P ${PROJECT_SOURCE_DIR}/cmake/windows_package.cmake
  DEPENDS brikolt ${BRIKOLT_PACKAGE_SETTINGS} ${BRIKOLT_ICON_ICO}
          ${PROJECT_SOURCE_DIR}/desktop/resources/brikolt.nsi ${PROJECT_SOURCE_DIR}/cmake/windows_package.cmake
          ${PROJECT_SOURCE_DIR}/cmake/windows_sign.sh ${PROJECT_SOURCE_DIR}/cmake/windows_version.cmake
  COMMENT "Making the Windows installer and portable ZIP"
  VERBATIM)
add_custom_target(brikolt_installer ALL DEPENDS ${BRIKOLT_SETUP_EXE} ${BRIKOLT_PORTABLE_ZIP})
