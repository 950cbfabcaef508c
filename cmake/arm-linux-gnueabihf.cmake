# Cross build for 32-bit ARM Linux (hard float) with Debian's
# g++-arm-linux-gnueabihf. glibc's time_t and off_t are 32 bits there
# unless asked for 64: dates past 2038 and large files need both.
# -Wno-psabi: GCC notes on every std::vector of records that GCC 7.1
# changed how ARM passes such arguments; everything here is built by one
# compiler, so the note only buries real warnings.
set(TALLY_TARGET_TRIPLE arm-linux-gnueabihf)
set(TALLY_TARGET_QEMU qemu-arm)
set(TALLY_DEB_ARCH armhf)
set(CMAKE_CXX_FLAGS_INIT "-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 -Wno-psabi")
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
