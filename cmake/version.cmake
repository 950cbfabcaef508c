# The version, set once in project() in CMakeLists.txt, for the programs
# that print it: #include "version.hpp" gives TALLY_VERSION, a string
# literal.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/version.hpp
     CONTENT [[#pragma once
// The version of tally, from CMakeLists.txt.
#define TALLY_VERSION "@PROJECT_VERSION@"
]] @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
