# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu.
set(TALLY_TARGET_TRIPLE aarch64-linux-gnu)
set(TALLY_TARGET_QEMU qemu-aarch64)
set(TALLY_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
