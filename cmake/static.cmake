# Programs for the small ARM computer: linked statically, so that nothing
# needs installing beside them and start-up does no dynamic loading, built
# for size (for speed on x86-64) and stripped. The sanitizers need their
# shared run-times, so the sanitizer build stays dynamic. The test programs
# ship nowhere and link as usual (statically in a cross build, see
# cmake/cross.cmake).

if(TALLY_SANITIZE)
  set(tally_static_default OFF)
else()
  set(tally_static_default ON)
endif()
option(TALLY_STATIC "Link the programs statically, optimise them, strip them"
       ${tally_static_default})
# The relinking kit (packaging/relink-kit.sh): the programs' own object
# files and link commands, which the copyright file offers so that a user
# can relink them with a modified C library.
option(TALLY_RELINK_KIT "Make the relinking kit of the static programs" OFF)
if(TALLY_STATIC AND TALLY_SANITIZE)
  message(FATAL_ERROR "TALLY_STATIC and TALLY_SANITIZE exclude each other")
endif()

if(TALLY_STATIC)
  # Each function and object in its own section, so that the linker drops
  # whatever nothing refers to.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections)
  # Optimised builds for the ARM computer optimise for size: every program
  # there stays under 1 MiB, and the tools wait on the module, not on the
  # processor. Elsewhere (x86-64) size is no aim, and -O2 makes each
  # exchange with the module cheaper: inlined string work and library
  # copies instead of -Os's calls and "rep movsb" take about 30% off taking
  # a key's reply apart and listing it (bench/inventory_bench.cpp) and about
  # 3% off a whole 1,000-key listing against a module; -O3 was slower.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|aarch64)")
    set(tally_optimise -Os)
  else()
    set(tally_optimise -O2)
  endif()
  foreach(config RELEASE RELWITHDEBINFO)
    string(REGEX REPLACE "-O[0-9s]" "${tally_optimise}" CMAKE_CXX_FLAGS_${config}
           "${CMAKE_CXX_FLAGS_${config}}")
  endforeach()
endif()

# Links the given programs statically and strips them, but for the symbols
# of a Debug build. Each gets its own std::terminate handler
# (src/base/terminate.cpp): an object of the program, not of a library, so
# that the linker takes it before the C++ library's.
function(tally_static_programs)
  if(TALLY_STATIC)
    foreach(program ${ARGN})
      target_sources(${program} PRIVATE ${CMAKE_SOURCE_DIR}/src/base/terminate.cpp)
      target_link_options(${program} PRIVATE -static
                          $<$<NOT:$<CONFIG:Debug>>:-s>)
    endforeach()
  endif()
endfunction()
