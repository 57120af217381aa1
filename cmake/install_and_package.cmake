# Installation of the program (component "program": the program, its manual page, the
# copyright and changelog files) and the Debian package of the same files: cpack -G DEB in
# the build directory.

set(PEMRIX_MAINTAINER "Pemrix maintainers <maintainers@users.noreply.c-seed-c4c4c7fa.example>"
    CACHE STRING "Maintainer field of the Debian package and its changelog: \"Name <address>\"")

find_program(PEMRIX_GZIP gzip REQUIRED)
set(package_docs ${CMAKE_BINARY_DIR}/package-docs)
configure_file(${CMAKE_SOURCE_DIR}/doc/changelog.in ${package_docs}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/doc/copyright.in ${package_docs}/copyright @ONLY)
# Compressed as Debian wants them: -9, and -n so that no name or time goes into the file.
add_custom_command(OUTPUT ${package_docs}/pemrix.1.gz
                   COMMAND ${PEMRIX_GZIP} -9n -c ${CMAKE_SOURCE_DIR}/doc/pemrix.1 > ${package_docs}/pemrix.1.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/doc/pemrix.1 VERBATIM)
add_custom_command(OUTPUT ${package_docs}/changelog.gz
                   COMMAND ${PEMRIX_GZIP} -9n -c ${package_docs}/changelog > ${package_docs}/changelog.gz
                   DEPENDS ${package_docs}/changelog VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${package_docs}/pemrix.1.gz ${package_docs}/changelog.gz)

# Relocations read-only and bound at start, as Debian builds its programs.
target_link_options(pemrix PRIVATE -Wl,-z,relro,-z,now)
install(TARGETS pemrix RUNTIME DESTINATION bin COMPONENT program)
install(FILES ${package_docs}/pemrix.1.gz DESTINATION share/man/man1 COMPONENT program)
install(FILES ${package_docs}/copyright ${package_docs}/changelog.gz DESTINATION share/doc/pemrix COMPONENT program)

set(CPACK_GENERATOR DEB)
# The program's package holds the program alone; the engine library (component "engine")
# is what `cmake --install` adds for developers.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};pemrix;program;/")
set(CPACK_PACKAGE_NAME pemrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line archiver for LZH archives")
# The lines below the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[Pemrix lists, extracts, tests and prints the members of LZH archives (.lzh)
and adds, updates, freshens, moves and deletes them. New members are
compressed with -lh1- or stored as -lh0-; extraction also reads -lh4- to
-lh7-, -lz5- and -lz4-. An archive is never changed in place: a new one is
written beside it and the old one is kept as the backup.]])
set(CPACK_PACKAGE_CONTACT "${PEMRIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PEMRIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES TRUE)
# Depends from the libraries the binary links, when dpkg-shlibdeps (dpkg-dev) is there.
find_program(PEMRIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PEMRIX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found (dpkg-dev): the package's Depends are the usual C++ run-time libraries")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
