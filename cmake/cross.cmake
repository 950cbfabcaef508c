# Shared part of the cross toolchain files: the toolchain file sets
# TALLY_TARGET_TRIPLE (the GNU triple of the Debian cross compiler),
# TALLY_TARGET_QEMU (the user-mode emulator that runs its programs here) and
# TALLY_DEB_ARCH (the Debian architecture of its packages).
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${TALLY_TARGET_TRIPLE})
set(CMAKE_C_COMPILER ${TALLY_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TALLY_TARGET_TRIPLE}-g++)

# Every program, the tests included, is linked statically: the emulator
# that runs them here (below) then needs no ARM libraries. GoogleTest's
# static link warns that it would need glibc's shared libraries to stream
# results to a host (getaddrinfo); the tests never do.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Libraries and packages come from the target's tree only; headers may also
# come from /usr/include, where the header-only fmt and toml++ live.
set(CMAKE_FIND_ROOT_PATH /usr/${TALLY_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)

# Test programs run under the emulator; the programs they start run through
# binfmt_misc, or through wrappers when that is not available (see
# scripts/test.sh).
find_program(TALLY_QEMU ${TALLY_TARGET_QEMU})
if(TALLY_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALLY_QEMU})
endif()
