# Where an installed copy puts its files: the GNU install folders, with the
# documentation under the package's own name.
include(GNUInstallDirs)
set(LANTERNIX_INSTALL_DOC ${CMAKE_INSTALL_DATAROOTDIR}/doc/lanternix)

set(LANTERNIX_INSTALL_DATA ${CMAKE_INSTALL_DATADIR}/lanternix/data)
set(LANTERNIX_APPSTREAM_ID io.github.lanternix.Lanternix)
set(LANTERNIX_ICON_SIZES 16 24 32 48 64 128 256)

# The data folder as seen from the installed programs' folder; the programs
# look there, so a copy moved to another prefix still finds its data.
file(RELATIVE_PATH LANTERNIX_DATA_FROM_BIN
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${LANTERNIX_INSTALL_DATA})

# Manual pages go in compressed, as packages carry them.
function(lanternix_install_man page)
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  set(packed ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9 -n -c '${page}' > '${packed}'"
    DEPENDS ${page} VERBATIM)
  add_custom_target(man_${name} ALL DEPENDS ${packed})
  install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
