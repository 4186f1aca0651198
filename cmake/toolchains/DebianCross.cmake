# The common part of the toolchain files beside it: Debian's cross compiler for one machine
# (g++-TRIPLET), the target's libraries either installed the Debian multiarch way
# (/usr/lib/TRIPLET) or unpacked into a folder of their own, VARNOK_SYSROOT (scripts/cross-check
# makes one), and qemu-user to run what is built, when it is installed.
#
# The including file sets VARNOK_CROSS_TRIPLET, VARNOK_CROSS_PROCESSOR and VARNOK_CROSS_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VARNOK_CROSS_PROCESSOR})
set(CMAKE_LIBRARY_ARCHITECTURE ${VARNOK_CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${VARNOK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VARNOK_CROSS_TRIPLET}-g++)

set(VARNOK_SYSROOT "" CACHE PATH "Folder the target's libraries are unpacked in (empty: multiarch)")
# The checks CMake compiles in a project of their own see the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNOK_SYSROOT)

if(VARNOK_SYSROOT)
    # The compiler keeps its own C library; the folder adds the other libraries' headers and
    # files, and the libraries those need at link time.
    # (The sound library keeps a library of its own in a folder of its own.)
    set(libraryDirs ${VARNOK_SYSROOT}/usr/lib/${VARNOK_CROSS_TRIPLET} ${VARNOK_SYSROOT}/lib/${VARNOK_CROSS_TRIPLET}
        ${VARNOK_SYSROOT}/usr/lib/${VARNOK_CROSS_TRIPLET}/pulseaudio)
    set(includeDirs ${VARNOK_SYSROOT}/usr/include/${VARNOK_CROSS_TRIPLET} ${VARNOK_SYSROOT}/usr/include)
    set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${includeDirs})
    set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${includeDirs})
    set(linkFlags "")
    foreach(dir ${libraryDirs})
        string(APPEND linkFlags " -L${dir} -Wl,-rpath-link,${dir}")
    endforeach()
    set(CMAKE_EXE_LINKER_FLAGS_INIT "${linkFlags}")
    set(CMAKE_SHARED_LINKER_FLAGS_INIT "${linkFlags}")
    set(CMAKE_FIND_ROOT_PATH ${VARNOK_SYSROOT})
    set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VARNOK_SYSROOT})
    set(ENV{PKG_CONFIG_LIBDIR}
        "${VARNOK_SYSROOT}/usr/lib/${VARNOK_CROSS_TRIPLET}/pkgconfig:${VARNOK_SYSROOT}/usr/share/pkgconfig")
else()
    set(CMAKE_FIND_ROOT_PATH /)
    set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VARNOK_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
endif()
# Programs (the build-time tools' compiler, rsvg-convert, Xvfb) are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests, and the test discovery at build time, run the target's programs under qemu-user.
find_program(VARNOK_QEMU ${VARNOK_CROSS_QEMU})
if(VARNOK_QEMU)
    if(VARNOK_SYSROOT)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNOK_QEMU} -L ${VARNOK_SYSROOT})
    else()
        set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNOK_QEMU} -L /usr/${VARNOK_CROSS_TRIPLET})
    endif()
endif()
