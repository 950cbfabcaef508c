# What ships: the six programs (static and stripped, cmake/static.cmake),
# their manual pages, in /usr/share/doc/tally the operator's guide (as
# README.md), smsim's and the wire's descriptions, the examples and the
# copyright file, smsim's service unit with its preset and the group's
# sysusers.d file; and the Debian package that holds them all, with its
# maintainer scripts (scripts/package.sh builds one per architecture, with
# the relinking kit beside it).

# Installing (and so packaging) builds nothing: scripts/package.sh builds
# the targets that ship, and the test programs stay out of a package run.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

tally_static_programs(${TALLY_PROGRAMS})
if(TALLY_TESTS AND TALLY_STATIC AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|aarch64)")
  # Every program for the ARM computer fits in 1 MiB.
  set(tally_program_files)
  foreach(program ${TALLY_PROGRAMS})
    list(APPEND tally_program_files $<TARGET_FILE:${program}>)
  endforeach()
  add_test(NAME program_sizes
    COMMAND sh -c "status=0; for f; do n=$(wc -c <\"$f\"); if [ \"$n\" -gt 1048576 ]; then echo \"$f: $n bytes, over 1 MiB\"; status=1; fi; done; exit $status"
            sizes ${tally_program_files})
endif()
# What scripts/package.sh builds and ships: every program, listed in
# programs.txt for its relinking kit.
add_custom_target(programs DEPENDS ${TALLY_PROGRAMS})
string(REPLACE ";" " " tally_program_words "${TALLY_PROGRAMS}")
file(WRITE ${CMAKE_BINARY_DIR}/programs.txt "${tally_program_words}\n")
if(TALLY_RELINK_KIT AND TALLY_STATIC)
  # relink-kit/ and relink-kit.tar.gz in the build directory.
  add_custom_target(relink_kit ALL
    COMMAND sh ${CMAKE_SOURCE_DIR}/packaging/relink-kit.sh
            ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/relink-kit
            ${TALLY_PROGRAMS}
    COMMAND tar -czf ${CMAKE_BINARY_DIR}/relink-kit.tar.gz
            -C ${CMAKE_BINARY_DIR} relink-kit
    DEPENDS ${TALLY_PROGRAMS}
    COMMENT "Relinking kit"
    VERBATIM)
endif()
include(GNUInstallDirs)
install(TARGETS ${TALLY_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, written for scdoc in doc/, built gzipped into build/.../man
# when scdoc is present.
find_program(TALLY_SCDOC scdoc)
find_program(TALLY_GZIP gzip)
set(tally_man_pages inventory.1 solicit.1 load.1 allowance.1 keycheck.1 smsim.1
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

set(tally_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/tally)
# The developer README stays in the source; the package's README.md is the
# operator's guide.
install(FILES doc/guide.md DESTINATION ${tally_doc} RENAME README.md)
install(FILES doc/smsim.md doc/protocol.md packaging/copyright
        DESTINATION ${tally_doc})
install(DIRECTORY examples/ DESTINATION ${tally_doc}/examples)
# smsim as a service for a training stand: installed, never enabled or
# started by the package, and disabled by its preset. The group of its
# socket's users comes from sysusers.d, made by the postinst script.
install(FILES packaging/smsim.service DESTINATION /lib/systemd/system)
install(FILES packaging/tally.preset DESTINATION /lib/systemd/system-preset
        RENAME 50-tally.preset)
install(FILES packaging/sysusers.conf DESTINATION lib/sysusers.d
        RENAME tally.conf)
if(TALLY_STATIC)
  install(FILES packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME tally)
endif()
# Debian wants a changelog in every package; a native package keeps it as
# changelog.gz.
if(TALLY_GZIP)
  set(tally_changelog ${CMAKE_BINARY_DIR}/doc/changelog)
  configure_file(packaging/changelog.in ${tally_changelog} @ONLY)
  add_custom_command(OUTPUT ${tally_changelog}.gz
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$1.gz\"" ${TALLY_GZIP}
            ${tally_changelog}
    DEPENDS ${tally_changelog}
    VERBATIM)
  add_custom_target(changelog_gz ALL DEPENDS ${tally_changelog}.gz)
  install(FILES ${tally_changelog}.gz DESTINATION ${tally_doc})
endif()

# The Debian package. Its architecture is the target's: the toolchain file
# names it for a cross build, dpkg for a native one.
if(NOT TALLY_DEB_ARCH)
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE TALLY_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tally)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tally developers <tally@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "operator tools for an STS prepayment vending point")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"inventory, solicit, load and allowance drive the security module of a
prepayment vending point over a serial line, a Unix-domain socket or TCP:
they list its vending keys, have it create key-load requests, load key-load
responses and pass vending credit to it. keycheck tells which keys still
serve and until when, for the operator and for monitoring. smsim simulates
the module for trying and testing the tools.")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TALLY_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Static programs: no shared libraries to depend on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# What Debian's helpers would do, written for this package: postinst makes
# the group, prerm stops the service on remove, postrm's purge removes the
# state, the enable links and the group.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/postinst
    ${CMAKE_SOURCE_DIR}/packaging/prerm
    ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_FILE_NAME tally_${PROJECT_VERSION}_${TALLY_DEB_ARCH}.deb)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)  # Already stripped at link time.
include(CPack)
