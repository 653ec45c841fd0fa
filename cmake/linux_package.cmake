# Install rules for Linux (FHS/XDG) and the Debian package built from them
# with `cpack -G DEB`. Included from desktop/CMakeLists.txt after icons.cmake.
include(GNUInstallDirs)

set(resources ${PROJECT_SOURCE_DIR}/desktop/resources)
set(brikolt_app_id cz.divuz.Brikolt)

install(TARGETS brikolt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${resources}/${brikolt_app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${resources}/${brikolt_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Icons from cmake/icons.cmake: the drawing as the scalable one, and its renderings.
install(FILES ${BRIKOLT_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size png IN ZIP_LISTS BRIKOLT_ICON_SIZES BRIKOLT_ICON_PNGS)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME brikolt.png)
endforeach()
# The package is named in lower case whatever the project's name.
install(FILES ${resources}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brikolt)

# Debian wants manual pages compressed, without a time stamp in the header.
set(manpage ${CMAKE_CURRENT_BINARY_DIR}/brikolt.1.gz)
add_custom_command(OUTPUT ${manpage}
  COMMAND gzip -9nc ${resources}/brikolt.1 > ${manpage}
  DEPENDS ${resources}/brikolt.1
  COMMENT "Compressing the manual page")
add_custom_target(brikolt_manpage ALL DEPENDS ${manpage})
install(FILES ${manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(BRIKOLT_PACKAGE_MAINTAINER "Brikolt developers <brikolt@divuz.cz>" CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brikolt)
# A Debian version starts with a digit; a development build ("dev") sorts
# before every release.
if(BRIKOLT_VERSION MATCHES "^[0-9]")
  set(CPACK_PACKAGE_VERSION ${BRIKOLT_VERSION})
else()
  set(CPACK_PACKAGE_VERSION 0~${BRIKOLT_VERSION})
endif()
set(CPACK_PACKAGE_CONTACT "${BRIKOLT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "window onto the Divuz ERO service")
set(CPACK_PACKAGE_DESCRIPTION "Brikolt gives the users of the Divuz ERO CRM and shop service a window
of their own onto it. It checks that the server answers, then opens the
service's login page; everything the user works with comes from the
service. The server is chosen in a configuration file or an environment
variable, and Brikolt tells when a newer version is published.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian wants a changelog in every package's documentation folder.
# SOURCE_DATE_EPOCH, when set, keeps its date reproducible.
string(TIMESTAMP brikolt_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${resources}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${changelog}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(brikolt_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/brikolt)

include(CPack)
