# 64-bit ARM (Debian arm64): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake
set(VARNOK_CROSS_TRIPLET aarch64-linux-gnu)
set(VARNOK_CROSS_PROCESSOR aarch64)
set(VARNOK_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
