# What ships: the five programs (static and stripped, cmake/static.cmake)
# and their manual pages.

tally_static_programs(${TALLY_PROGRAMS})
include(GNUInstallDirs)
install(TARGETS ${TALLY_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, written for scdoc in doc/, built gzipped into build/.../man
# when scdoc is present.
find_program(TALLY_SCDOC scdoc)
find_program(TALLY_GZIP gzip)
set(tally_man_pages inventory.1 solicit.1 load.1 allowance.1 smsim.1
    tally.toml.5)
if(TALLY_SCDOC AND TALLY_GZIP)
  set(tally_man_out)
  foreach(page ${tally_man_pages})
    set(in ${CMAKE_SOURCE_DIR}/doc/${page}.scd)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      # -n leaves the time out of the archive; -9 as Debian wants.
      COMMAND sh -c "\"$0\" < \"$1\" | \"$2\" -9n > \"$3\""
              ${TALLY_SCDOC} ${in} ${TALLY_GZIP} ${out}
      DEPENDS ${in}
      COMMENT "Manual page ${page}"
      VERBATIM)
    list(APPEND tally_man_out ${out})
    string(REGEX REPLACE ".*\\." "" section ${page})
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
  add_custom_target(man ALL DEPENDS ${tally_man_out})
else()
  message(STATUS "scdoc not found: no manual pages (scripts/setup.sh installs it)")
endif()
