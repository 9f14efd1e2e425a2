# `make package`: a Debian package of the installed copy, built by CPack.
# Its Depends come from the shared libraries the programs link
# (dpkg-shlibdeps), plus what they start or show but do not link: the
# browser, the fonts of the window's captions, and xdg-open for the help
# page. The desktop's icon and menu caches are refreshed by dpkg's own
# triggers, so the package carries no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lanternix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Lanternix maintainers <maintainers@lanternix.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn a whole web page into one picture")
set(CPACK_PACKAGE_DESCRIPTION "Lanternix loads a web page in a headless Chromium, stretches the view to\n\
the full height of the document and captures the whole page into one\n\
picture, which it saves, or a thumbnail of it, as BMP, JPEG, PNG or GIF.\n\
It comes as a desktop program (lanternix) and a command-line twin\n\
(lanternix-cli), in English and in Chinese.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium, fonts-noto-cjk, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, nodejs")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What Debian asks of every package's documentation folder.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${LANTERNIX_INSTALL_DOC})
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9 -n -c '${CMAKE_SOURCE_DIR}/packaging/changelog' > '${changelog}'"
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${LANTERNIX_INSTALL_DOC})

include(CPack)
