# Installing the native programs (the X11 saver with the command that adds it
# to the user's XScreenSaver list, the Wayland saver and the frame
# recorder), removing them again, and their Debian
# package. Included from the top CMakeLists.txt after every program is made.
#
#   cmake --preset linux -DCMAKE_INSTALL_PREFIX=/usr     (configure once)
#   cmake --build --preset linux
#   sudo cmake --install build/linux                      (DESTDIR=STAGE: below STAGE)
#   sudo cmake --build build/linux --target uninstall     (what the install listed;
#                                                          the same DESTDIR)
#   cmake --build build/linux --target package            (build/linux/packages/*.deb)
#
# The install and the package hold the same files: the package is made by
# CPack from these rules. What is installed is stripped; the debug
# information stays in the build tree beside each program (PROGRAM.debug,
# named in the stripped copy's debug link).
include(GNUInstallDirs)

if(NOT TARGET tessaren AND NOT TARGET tessaren_record)
  return()
endif()
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "objcopy (binutils) is needed to install stripped programs")
endif()

set(TESSAREN_XSCREENSAVER_HACKDIR "${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver" CACHE STRING
  "Where the X11 saver goes, below the prefix (Debian: libexec/xscreensaver)")
set(TESSAREN_XSCREENSAVER_CONFIGDIR "${CMAKE_INSTALL_DATADIR}/xscreensaver/config" CACHE STRING
  "Where its configuration file goes, below the prefix (Debian: share/xscreensaver/config)")
set(TESSAREN_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/tessaren")
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "The install goes below ${CMAKE_INSTALL_PREFIX}; XScreenSaver looks for savers below /usr "
                 "only (configure with -DCMAKE_INSTALL_PREFIX=/usr, or build the package)")
endif()
set(TESSAREN_SHIPPED_DIR "${CMAKE_BINARY_DIR}/shipped")
file(MAKE_DIRECTORY ${TESSAREN_SHIPPED_DIR})

# PROGRAM.debug beside each program, and a stripped copy in build/shipped/
# that names it in its debug link.
set(_shipped)
function(tessaren_ship_program Target Name)
  tessaren_split_debug_info(${Target} STRIPPED_COPY ${TESSAREN_SHIPPED_DIR}/${Name})
  set(_shipped ${_shipped} ${TESSAREN_SHIPPED_DIR}/${Name} PARENT_SCOPE)
endfunction()

# Manual pages (their sources carry the version from the project) and the
# changelog, compressed as Debian wants them: gzip -9
# without name or time stamp, so that the same sources give the same bytes.
set(_compressed)
function(tessaren_gzip Source Output)
  add_custom_command(OUTPUT ${Output}
    COMMAND gzip -9n -c ${Source} > ${Output}
    DEPENDS ${Source}
    COMMENT "Compressing ${Output}")
  set(_compressed ${_compressed} ${Output} PARENT_SCOPE)
endfunction()
set(_man ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${_man})

if(TARGET tessaren)
  tessaren_ship_program(tessaren tessaren)
  install(PROGRAMS ${TESSAREN_SHIPPED_DIR}/tessaren DESTINATION ${TESSAREN_XSCREENSAVER_HACKDIR})
  install(FILES ${CMAKE_BINARY_DIR}/app/tessaren.xml DESTINATION ${TESSAREN_XSCREENSAVER_CONFIGDIR})
  configure_file(${PROJECT_SOURCE_DIR}/app/resources/tessaren.6x.in ${_man}/tessaren.6x @ONLY)
  tessaren_gzip(${_man}/tessaren.6x ${_man}/tessaren.6x.gz)
  install(FILES ${_man}/tessaren.6x.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endif()
# A command in bin with its manual page in section 1, configured from the
# page's source PageIn.
macro(tessaren_install_command Target Name PageIn)
  tessaren_ship_program(${Target} ${Name})
  install(PROGRAMS ${TESSAREN_SHIPPED_DIR}/${Name} DESTINATION ${CMAKE_INSTALL_BINDIR})
  configure_file(${PageIn} ${_man}/${Name}.1 @ONLY)
  tessaren_gzip(${_man}/${Name}.1 ${_man}/${Name}.1.gz)
  install(FILES ${_man}/${Name}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endmacro()
if(TARGET tessaren_record)
  tessaren_install_command(tessaren_record tessaren-record ${PROJECT_SOURCE_DIR}/tools/record/tessaren-record.1.in)
endif()
if(TARGET tessaren_wayland)
  # An idle daemon starts it from the PATH.
  tessaren_install_command(tessaren_wayland tessaren-wayland
                           ${PROJECT_SOURCE_DIR}/app/resources/tessaren-wayland.1.in)
endif()
if(TARGET tessaren_xscreensaver)
  # Puts the X11 saver into the user's XScreenSaver list.
  tessaren_install_command(tessaren_xscreensaver tessaren-xscreensaver
                           ${PROJECT_SOURCE_DIR}/app/resources/tessaren-xscreensaver.1.in)
endif()
tessaren_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/shipped/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/shipped/changelog.gz
        DESTINATION ${TESSAREN_DOCDIR})
add_custom_target(tessaren_shipped ALL DEPENDS ${_shipped} ${_compressed})

# Removes exactly the files that the last install listed in
# install_manifest.txt, nothing else (no folders, nothing not listed); with
# the install's DESTDIR when it had one.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing the installed files"
  VERBATIM)

# The Debian package: one binary package "tessaren" below /usr.
set(TESSAREN_PACKAGE_MAINTAINER "Tessaren-Werkstatt <tessaren@tessaren-werkstatt.example>" CACHE STRING
  "Maintainer field of the Debian package: NAME <ADDRESS>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaren)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tessaren-Werkstatt")
set(CPACK_PACKAGE_CONTACT "${TESSAREN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Everything above is in the default component; naming it makes CPack's
# install write install_manifest_Unspecified.txt, so that making the package
# leaves the manifest of a real install (which uninstall reads) alone.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES OFF)  # stripped above, with the debug link kept
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSAREN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What runs the savers, as the tests run them: the XScreenSaver daemon for
# tessaren, swayidle (with swaylock to lock) for tessaren-wayland.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver, swayidle, swaylock")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# CPack puts the summary in front of the long text (no double quotes in it:
# they do not survive CPack's configuration file).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "logo screensaver for XScreenSaver and Wayland: Die Tessaren")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The Tessaren logo on black: it fades out where it stands, fades in again at
a random place, spins once around its centre while its opacity dips and
returns, and fades out again, without end. It is the same animation as the
Windows screensaver Die Tessaren - Bildschirmschoner, drawn by the same
software render machine, which compiles its scanline routines for the
processor at run time.
.
This package contains the display hack tessaren for the XScreenSaver
daemon (package xscreensaver), with its settings file, the command
tessaren-xscreensaver, which adds it to the user's list of savers as
Die Tessaren, and the frame recorder tessaren-record, which writes the
animation as PNG frames and an animated GIF.
.
On Wayland desktops tessaren-wayland covers every output with the
animation, one saver per user and display; started by an idle daemon such
as swayidle, it ends on a key press or a pointer move, or by the idle
daemon's resume command, and leaves locking to a screen locker such as
swaylock.")
include(CPack)
