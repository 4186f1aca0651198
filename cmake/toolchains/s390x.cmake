# 64-bit IBM Z (Debian s390x), the big-endian machine the byte-order checks run on:
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x.cmake
set(VARNOK_CROSS_TRIPLET s390x-linux-gnu)
set(VARNOK_CROSS_PROCESSOR s390x)
set(VARNOK_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
