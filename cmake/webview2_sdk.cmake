# The WebView2 SDK for the Windows shell: a NuGet package, restored into the
# build tree by the dotnet CLI at configure time, or an unpacked copy named by
# BRIKOLT_WEBVIEW2_SDK for machines without dotnet. Never committed.
#
# Defines, when the SDK is at hand: the interface target brikolt_webview2_sdk
# (its headers as system headers, with the letter-case fix MinGW needs) and
# BRIKOLT_WEBVIEW2_LOADER_DLL (the x64 loader that ships beside the program).
# Otherwise BRIKOLT_WEBVIEW2_FOUND is OFF and the web-view part is skipped.

set(BRIKOLT_WEBVIEW2_VERSION "1.0.4314.35" CACHE STRING "Microsoft.Web.WebView2 package version to restore")
set(BRIKOLT_WEBVIEW2_SDK "" CACHE PATH
    "An unpacked Microsoft.Web.WebView2 package (the folder holding build/native); empty: restore it with dotnet")

set(BRIKOLT_WEBVIEW2_FOUND OFF CACHE INTERNAL "")
if(BRIKOLT_WEBVIEW2_SDK)
  set(webview2_root ${BRIKOLT_WEBVIEW2_SDK})
else()
  set(webview2_restore ${CMAKE_BINARY_DIR}/webview2-sdk)
  string(TOLOWER "${BRIKOLT_WEBVIEW2_VERSION}" webview2_version_folder)
  set(webview2_root ${webview2_restore}/packages/microsoft.web.webview2/${webview2_version_folder})
  if(NOT EXISTS ${webview2_root}/build/native/include/WebView2.h)
    find_program(BRIKOLT_DOTNET dotnet)
    if(BRIKOLT_DOTNET)
      # A project that only references the package; restoring it fetches the
      # package into our own folder, nothing else.
      file(WRITE ${webview2_restore}/restore.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"${BRIKOLT_WEBVIEW2_VERSION}\" /></ItemGroup>
</Project>
")
      message(STATUS "Restoring Microsoft.Web.WebView2 ${BRIKOLT_WEBVIEW2_VERSION} with dotnet")
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
                DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
                ${BRIKOLT_DOTNET} restore restore.csproj --packages packages
        WORKING_DIRECTORY ${webview2_restore}
        RESULT_VARIABLE webview2_result
        OUTPUT_VARIABLE webview2_output
        ERROR_VARIABLE webview2_output
        TIMEOUT 300)
      if(NOT webview2_result EQUAL 0)
        message(STATUS "dotnet restore failed (${webview2_result}):\n${webview2_output}")
      endif()
    endif()
  endif()
endif()

set(webview2_include ${webview2_root}/build/native/include)
set(webview2_loader ${webview2_root}/build/native/x64/WebView2Loader.dll)
if(EXISTS ${webview2_include}/WebView2.h AND EXISTS ${webview2_loader})
  set(BRIKOLT_WEBVIEW2_FOUND ON CACHE INTERNAL "")
  # Seen by every directory of the build, the tests' included.
  set(BRIKOLT_WEBVIEW2_INCLUDE ${webview2_include} CACHE INTERNAL "")
  set(BRIKOLT_WEBVIEW2_LOADER_DLL ${webview2_loader} CACHE INTERNAL "")
  # The header includes "EventToken.h"; MinGW ships it in lower case.
  set(webview2_fix ${CMAKE_BINARY_DIR}/webview2-sdk/include-fix)
  file(WRITE ${webview2_fix}/EventToken.h "#include <eventtoken.h>\n")
  add_library(brikolt_webview2_sdk INTERFACE)
  target_include_directories(brikolt_webview2_sdk SYSTEM INTERFACE ${webview2_fix} ${webview2_include})
  message(STATUS "WebView2 SDK: ${webview2_root}")
else()
  message(STATUS "WebView2 SDK not available (no dotnet, no BRIKOLT_WEBVIEW2_SDK, or the restore failed): "
                 "the Windows web-view shell and its tests are skipped")
endif()
