# Fuzz targets for the readers of outside input (fuzz/<name>_fuzz.cpp), built
# one of two ways:
# - TALLY_FUZZ ON (preset "fuzz", clang 16 only): libFuzzer programs
#   <name>_fuzz under AddressSanitizer and UndefinedBehaviorSanitizer, run by
#   scripts/fuzz.sh; the build target fuzz_all builds them all;
# - otherwise, with the tests: programs <name>_replay, the same target
#   bodies behind fuzz/replay_main.cpp, one CTest test each replaying every
#   file of fuzz/corpus/<name>/, so every crash input stays a regression
#   test under any compiler.
# Included before the project's libraries are declared, so that in the fuzz
# build they are instrumented too.

option(TALLY_FUZZ "Build the libFuzzer targets (clang 16)" OFF)

if(TALLY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TALLY_FUZZ needs clang (cmake --preset fuzz); "
                        "GCC has no libFuzzer")
  endif()
  # clang 16 with Debian's libstdc++ 12 rather than libc++: fmt and toml++
  # come built against libstdc++, so this links them as they are. libstdc++
  # 12 declares std::expected only when __cpp_concepts is 202002L, which
  # clang 16 implements but still reports as 201907L; the value is set
  # here, after undefining the built-in one so that nothing warns. That
  # holds for this pair only: any other clang or libstdc++ stops here, to be
  # looked at again rather than patched over unseen.
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX23_STANDARD_COMPILE_OPTION}
            -x c++ -E -dM -include version /dev/null
    OUTPUT_VARIABLE tally_macros ERROR_QUIET)
  set(tally_glibcxx "none")
  if(tally_macros MATCHES "#define _GLIBCXX_RELEASE ([0-9]+)")
    set(tally_glibcxx ${CMAKE_MATCH_1})
  endif()
  string(REGEX MATCH "^[0-9]+" tally_clang_major "${CMAKE_CXX_COMPILER_VERSION}")
  if(NOT tally_clang_major STREQUAL "16" OR NOT tally_glibcxx STREQUAL "12")
    message(FATAL_ERROR
      "TALLY_FUZZ redefines __cpp_concepts for clang 16 with libstdc++ 12; "
      "this is clang ${CMAKE_CXX_COMPILER_VERSION} with libstdc++ "
      "${tally_glibcxx}. Check whether std::expected needs the redefinition "
      "there and update cmake/fuzz.cmake.")
  endif()
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L
                      -Wno-builtin-macro-redefined)
  # Everything compiled here is instrumented for coverage and sanitizers,
  # but for the library templates fuzz/coverage_ignore.txt names, which get
  # the sanitizers only; only the fuzz programs link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=all -fno-omit-frame-pointer -O1
                      -fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/fuzz/coverage_ignore.txt)
  add_link_options(-fsanitize=address,undefined)
  # toml++ comes from its headers (cmake/deps.cmake), so it is instrumented
  # too and the fuzzer sees into the parser.
endif()

# name: the libraries its target body links.
set(TALLY_FUZZ_TARGETS
  "fields:wire"
  "reply:cmd"
  "armor:solicit_job"
  "keyfile:module"
  "smsim:module"
  "simwire:module"
  "settings:env"
  "link:sts6"
  "load:load_job"
  "allowance:allowance_job"
  "state:module")

if(TALLY_FUZZ)
  add_custom_target(fuzz_all)
endif()
foreach(entry IN LISTS TALLY_FUZZ_TARGETS)
  string(REPLACE ":" ";" parts "${entry}")
  list(POP_FRONT parts name)
  set(src ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
  if(TALLY_FUZZ)
    add_executable(${name}_fuzz ${src})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    set(bin ${name}_fuzz)
    add_dependencies(fuzz_all ${bin})
  elseif(TALLY_TESTS)
    add_executable(${name}_replay ${src} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    set(bin ${name}_replay)
    # GCC 12 warns falsely about overlapping copies in std::string's
    # operator+ once optimised, as in the tests.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${bin} PRIVATE -Wno-restrict)
    endif()
    add_test(NAME fuzz_replay_${name}
             COMMAND ${bin} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  else()
    continue()
  endif()
  target_link_libraries(${bin} PRIVATE ${parts})
  target_include_directories(${bin} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz
                                            ${CMAKE_SOURCE_DIR}/sim)
endforeach()
