# The Debian package (make deb): CPack's DEB generator on an install tree under /usr, with the
# files Debian expects beside the programs and their man pages.

# The package's version is the project's; the changelog's newest entry must name it.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog SCRIVLET_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT SCRIVLET_CHANGELOG_TOP MATCHES "^scrivlet \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION}")
endif()

set(SCRIVLET_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/scrivlet)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9n < '${CMAKE_SOURCE_DIR}/packaging/changelog' > '${CMAKE_BINARY_DIR}/changelog.gz'"
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${SCRIVLET_DOC_DIR})

set(SCRIVLET_DEB_MAINTAINER "the Scrivlet authors <scrivlet@example.org>" CACHE STRING
  "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scrivlet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CMAKE_STRIP ${CMAKE_SOURCE_DIR}/packaging/strip.sh)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SCRIVLET_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tone loads libasound.so.2 with dlopen when it is there, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libasound2)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert ANSI art into xBase procedure files")
# The summary above is the synopsis line; this is the extended description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "scrivlet turns ANSI art (NAME.ANS: text, escape sequences, other control
bytes) into an xBase procedure file (NAME.PRG) of ?? output statements which,
run, send the same bytes back to the screen, so the art shows as if the .ANS
file were typed out. It is a full-screen dialogue for terminals of 80 columns
and 24 or more rows; scrivlet-convert does the same for scripts and many
files at once. An existing output file is only ever replaced whole.")
include(CPack)
