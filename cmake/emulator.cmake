# Tests of a cross build run here under the user-mode emulator that the
# toolchain file names (CMAKE_CROSSCOMPILING_EMULATOR). CTest starts the
# test programs through it; the programs that the end-to-end tests start
# in turn need the kernel's binfmt_misc to hand them to the emulator
# (scripts/test.sh sets that up, which takes root). For a developer
# without root, where binfmt_misc does not serve, small wrappers that start
# each program under the emulator stand in for the programs:
# TALLY_EMULATOR_WRAPPERS "auto" uses them when the emulator is not
# registered with binfmt_misc at configure time.
#
# Every test under the emulator sees TALLY_EMULATED set to the emulator's
# name, so that a test which cannot hold under emulation skips itself with
# its reason.
#
# Sets TALLY_TEST_BIN_DIR: where the tests find the programs.

set(TALLY_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()

list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 tally_emulator)
get_filename_component(tally_emulator_name ${tally_emulator} NAME)
file(WRITE ${CMAKE_BINARY_DIR}/emulated.cmake
     "set(ENV{TALLY_EMULATED} \"${tally_emulator_name}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_BINARY_DIR}/emulated.cmake)

set(TALLY_EMULATOR_WRAPPERS auto CACHE STRING
    "Start the programs under test through wrapper scripts (ON, OFF, auto)")
set(tally_wrap ${TALLY_EMULATOR_WRAPPERS})
if(tally_wrap STREQUAL "auto")
  set(tally_binfmt /proc/sys/fs/binfmt_misc/${tally_emulator_name})
  set(tally_wrap ON)
  if(EXISTS ${tally_binfmt})
    file(STRINGS ${tally_binfmt} tally_binfmt_state LIMIT_COUNT 1)
    if(tally_binfmt_state STREQUAL "enabled")
      set(tally_wrap OFF)
    endif()
  endif()
endif()
if(NOT tally_wrap)
  return()
endif()

# The wrappers are small programs for the build machine rather than
# scripts: a script cannot pass on the name it was started by.
find_program(TALLY_HOST_CC NAMES cc gcc NO_CMAKE_FIND_ROOT_PATH)
if(NOT TALLY_HOST_CC)
  message(WARNING "No C compiler for the build machine: the end-to-end "
                  "tests need binfmt_misc to start the ${tally_emulator_name} programs")
  return()
endif()
message(STATUS "Programs under test start through ${tally_emulator_name} wrappers")
set(TALLY_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/emulated)
file(MAKE_DIRECTORY ${TALLY_TEST_BIN_DIR})
foreach(program ${TALLY_PROGRAMS})
  execute_process(
    COMMAND ${TALLY_HOST_CC} -O2 -Wall -Wextra
            -DEMULATOR="${tally_emulator}"
            -DPROGRAM="${CMAKE_BINARY_DIR}/bin/${program}"
            -o ${TALLY_TEST_BIN_DIR}/${program}
            ${CMAKE_CURRENT_LIST_DIR}/emulated_program.c
    RESULT_VARIABLE tally_cc_result)
  if(NOT tally_cc_result EQUAL 0)
    message(FATAL_ERROR "Cannot build the ${program} wrapper")
  endif()
endforeach()
