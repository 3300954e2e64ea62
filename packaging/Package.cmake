# SPDX-License-Identifier: GPL-3.0-or-later
# What the Debian package installs beyond the programs and the desktop files, and the
# package itself (make package: CPack's DEB generator). Everything that names a version
# takes it from project().

find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)

# The project's id, homepage and contact come from CMakeLists.txt.
# Release dates follow SOURCE_DATE_EPOCH when it is set, so a rebuild gives the same files.
string(TIMESTAMP VARNELLE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VARNELLE_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)

# The notes of this release, one line each, for the AppStream release and the changelog.
file(STRINGS packaging/release-notes release_notes)
set(metainfo_items "")
set(changelog_items "")
foreach(note IN LISTS release_notes)
  string(APPEND metainfo_items "          <li>${note}</li>\n")
  string(APPEND changelog_items "  * ${note}\n")
endforeach()
string(STRIP "${changelog_items}" changelog_items)
set(doc ${CMAKE_CURRENT_BINARY_DIR}/doc)

set(VARNELLE_RELEASE_ITEMS "${metainfo_items}")
configure_file(data/varnelle.metainfo.xml.in ${doc}/${VARNELLE_APP_ID}.metainfo.xml @ONLY)
set(VARNELLE_RELEASE_ITEMS "  ${changelog_items}")
configure_file(packaging/changelog.in ${doc}/changelog @ONLY)
configure_file(packaging/copyright.in ${doc}/copyright @ONLY)

# The icon's PNG renders, made for the program (CMakeLists.txt).
foreach(size IN LISTS VARNELLE_ICON_SIZES)
  install(FILES ${VARNELLE_ICONS}/${size}x${size}/varnelle.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Generated at build time: the man pages (written from each program's --help, so they
# keep in step) and the compressed changelog.
set(generated "")
foreach(program varnelle varnelle-cli)
  add_custom_command(OUTPUT ${doc}/${program}.1.gz
    # A build with the sanitizers reports Qt's leftovers at exit: not the page's business.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${HELP2MAN} --no-info --section=1 --source=Varnelle
            --include=${CMAKE_SOURCE_DIR}/packaging/${program}.h2m
            --output=${doc}/${program}.1 $<TARGET_FILE:${program}>
    COMMAND ${GZIP} -9nf ${doc}/${program}.1
    DEPENDS ${program} packaging/${program}.h2m VERBATIM)
  install(FILES ${doc}/${program}.1.gz DESTINATION share/man/man1)
  list(APPEND generated ${doc}/${program}.1.gz)
endforeach()
add_custom_command(OUTPUT ${doc}/changelog.gz
  COMMAND ${GZIP} -9nkf ${doc}/changelog
  DEPENDS ${doc}/changelog VERBATIM)
list(APPEND generated ${doc}/changelog.gz)
add_custom_target(varnelle_doc ALL DEPENDS ${generated})

install(FILES ${doc}/${VARNELLE_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${doc}/changelog.gz ${doc}/copyright DESTINATION share/doc/varnelle)
install(FILES packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME varnelle)
# Shutdown and reboot helper files for every user go here.
install(DIRECTORY DESTINATION share/varnelle)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnelle)
set(CPACK_PACKAGE_VENDOR "The Varnelle developers")
set(CPACK_PACKAGE_CONTACT "The Varnelle developers <${VARNELLE_CONTACT}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor of the title names stored in Xbox executables")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Varnelle lists XBE files from local folders and from a console through its
FTP server, shows the title stored in each, lets the user type a new one in
place and writes it back, locally or by download, patch and upload, keeping
backups if asked.
.
The package holds the program with its window, varnelle, and the command-line
companion varnelle-cli for work on many files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VARNELLE_HOMEPAGE}")
# The libraries the programs link come from dpkg-shlibdeps. QtKeychain reaches the
# Secret Service through libsecret, which it loads only when it runs, out of
# dpkg-shlibdeps' sight.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0")
# Options' Install registers the file type with these.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
