# Cross build for 64-bit ARM Linux with Debian's cross compiler and the
# target's libraries from its multiarch archive (scripts/setup.sh installs
# both):
#   cmake --preset arm64
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAVRIX_CROSS_TRIPLE aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${TAVRIX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVRIX_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TAVRIX_CROSS_TRIPLE})

# Headers and libraries of the target only: the cross compiler's own folder
# and the multiarch ones under /usr (/usr/include, /usr/lib/aarch64-linux-gnu,
# with the target's CMake package files); programs of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRIX_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TAVRIX_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The tests run on this machine under qemu's user emulation, with the
# target's dynamic loader and libraries from the multiarch folders.
find_program(TAVRIX_QEMU_AARCH64 qemu-aarch64)
if(TAVRIX_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRIX_QEMU_AARCH64})
endif()

# The Debian package's architecture (dpkg-shlibdeps then looks at the
# target's libraries).
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
