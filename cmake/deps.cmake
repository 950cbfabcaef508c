# fmt, toml++ and nlohmann-json in their header-only forms, for every build: Debian ships
# no static libfmt, and their CMake packages describe the build machine's
# shared libraries, which a cross build cannot use (toml++'s refuses a 32-bit
# target outright). The compilers, the cross ones included, find both in
# /usr/include. The targets take the packages' own names, so that the
# libraries link them as usual and a later find_package finds them defined.
#
# Neither library then touches a locale or a string stream on its own: fmt
# gets a fixed thousands separator, and toml++ reads floats with from_chars.

include(CheckIncludeFileCXX)
foreach(header fmt/format.h toml++/toml.h nlohmann/json.hpp)
  string(MAKE_C_IDENTIFIER "TALLY_HAVE_${header}" have)
  check_include_file_cxx(${header} ${have})
  if(NOT ${have})
    message(FATAL_ERROR "<${header}> not found: scripts/setup.sh installs "
                        "libfmt-dev, libtomlplusplus-dev and nlohmann-json3-dev")
  endif()
endforeach()

foreach(name fmt::fmt fmt::fmt-header-only)
  add_library(${name} INTERFACE IMPORTED)
  target_compile_definitions(${name} INTERFACE
    FMT_HEADER_ONLY=1 FMT_STATIC_THOUSANDS_SEPARATOR=',')
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/toml_mend.cmake)
add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
if(TALLY_TOML_INCLUDE_DIR)
  set_property(TARGET tomlplusplus::tomlplusplus PROPERTY
    INTERFACE_INCLUDE_DIRECTORIES ${TALLY_TOML_INCLUDE_DIR})
endif()
target_compile_definitions(tomlplusplus::tomlplusplus INTERFACE
  TOML_HEADER_ONLY=1 TOML_FLOAT_CHARCONV=1)
target_compile_options(tomlplusplus::tomlplusplus INTERFACE
  -include ${CMAKE_CURRENT_LIST_DIR}/toml_config.hpp)

# keycheck's JSON writer.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
