# Makes what a Windows user downloads, from the built program: the installer
# Brikolt-<version>-setup.exe and the portable Brikolt-<version>-windows-x64.zip,
# signed when a certificate is named. Run as a script by the build
# (cmake/windows_installer.cmake) and by the installer's tests:
#
#   cmake -DSETTINGS=<package_settings.cmake> [-DVERSION=…] [-DOUTPUT_DIR=…]
#         [-DSIGN_PKCS12=…] -P windows_package.cmake
#
# SETTINGS holds the build's values (program, loader, icon, makensis, …); a
# value given with -D wins over it. The PKCS#12 file's password is read from
# the environment (BRIKOLT_SIGN_PASSWORD) by the signing step itself.
include(${SETTINGS})
include(${CMAKE_CURRENT_LIST_DIR}/windows_version.cmake)

brikolt_version_numbers("${VERSION}" numbers)
string(REPLACE "," "." numbers "${numbers}")
set(stage ${OUTPUT_DIR}/Brikolt-${VERSION}-windows-x64)
set(setup ${OUTPUT_DIR}/Brikolt-${VERSION}-setup.exe)
set(zip ${OUTPUT_DIR}/Brikolt-${VERSION}-windows-x64.zip)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(GET ARGN 0 program)
    message(FATAL_ERROR "${program} failed (${status})")
  endif()
endfunction()

file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(COPY_FILE ${PROGRAM} ${stage}/brikolt.exe)
file(COPY_FILE ${LOADER} ${stage}/WebView2Loader.dll)

set(sign_define)
if(SIGN_PKCS12)
  if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "Signing needs osslsigncode")
  endif()
  # The signing step reads these from the environment, makensis passes them on.
  set(ENV{BRIKOLT_OSSLSIGNCODE} ${OSSLSIGNCODE})
  set(ENV{BRIKOLT_SIGN_PKCS12} ${SIGN_PKCS12})
  set(ENV{BRIKOLT_SIGN_INFO_URL} ${HELP_LINK})
  if(SIGN_TIMESTAMP_URL)
    set(ENV{BRIKOLT_SIGN_TIMESTAMP_URL} ${SIGN_TIMESTAMP_URL})
  endif()
  set(sign_command sh "${CMAKE_CURRENT_LIST_DIR}/windows_sign.sh")
  run(${sign_command} ${stage}/brikolt.exe)
  set(sign_define "-DSIGN=sh \"${CMAKE_CURRENT_LIST_DIR}/windows_sign.sh\" \"%1\"")
endif()

run(${MAKENSIS} -V2 -INPUTCHARSET UTF8
    -DVERSION=${VERSION} -DVERSION_NUMBERS=${numbers} -DSTAGE=${stage} -DICON=${ICON}
    -DHELP_LINK=${HELP_LINK} -DOUTFILE=${setup} ${sign_define} ${NSI})

file(REMOVE ${zip})
run(${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip brikolt.exe WebView2Loader.dll)
message(STATUS "Made ${setup} and ${zip}")
