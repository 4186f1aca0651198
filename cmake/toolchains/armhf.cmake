# 32-bit ARM with hardware floating point (Debian armhf):
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(VARNOK_CROSS_TRIPLET arm-linux-gnueabihf)
set(VARNOK_CROSS_PROCESSOR armv7l)
set(VARNOK_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
