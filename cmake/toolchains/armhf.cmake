# 32-bit ARM with hardware floating point (Debian armhf):
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(VARNOK_CROSS_TRIPLET arm-linux-gnueabihf)
set(VARNOK_CROSS_PROCESSOR armv7l)
set(VARNOK_CROSS_QEMU qemu-arm)
# Not the notes that GCC 7.1 changed how some structures are passed: all is built by one compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
