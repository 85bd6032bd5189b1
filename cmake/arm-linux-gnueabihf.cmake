# Builds for 32-bit ARM with hard float (Debian's armhf) with Debian's cross compiler and the
# :armhf library packages; built programs run through the user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# Everything here is built by one GCC, so the notes that argument passing changed in GCC 7.1 are
# noise.
set(CMAKE_C_FLAGS_INIT -Wno-psabi)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_PREFIX_PATH /usr/lib/arm-linux-gnueabihf/cmake)

# Headers and libraries come from the :armhf packages, programs (pkg-config, dpkg tools) from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/lib/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)

# "-L /" lets the emulator find the ARM dynamic loader and libraries where multiarch puts them;
# with -L /usr/arm-linux-gnueabihf a forked child crashes.
# Absolute, because tests start programs with execv, which searches no PATH.
find_program(MVX_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MVX_QEMU_ARM} -L /)
