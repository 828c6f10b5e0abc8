# Cross build for arm64 Linux with Debian's cross compiler and the arm64
# multiarch libraries (dpkg --add-architecture arm64; libpng-dev:arm64 and the
# others), as .ci/arm64.sh runs it. As in every cross build, the embedded
# data's sources come from a native build; programs of this build that are
# run through CMake (tests) run under qemu's user-mode emulator.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DDEMO_NATIVE_BUILD=$PWD/build
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
find_program(DEMO_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DEMO_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
# Headers and libraries from the arm64 multiarch folders, programs from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
