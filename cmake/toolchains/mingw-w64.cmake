# Owns cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads), for lumetra and for the
# third-party libraries that scripts/third_party/build.sh builds for it.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake \
#         -DLUMETRA_THIRD_PARTY_PREFIX=$PWD/build-windows-3p
#
# LUMETRA_THIRD_PARTY_PREFIX (a cache variable, or the environment variable of the same name) is the prefix
# that build.sh filled. Libraries, headers, CMake packages and pkg-config files are looked up there and in
# the mingw sysroot only, never among the build machine's own Linux ones.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMETRA_MINGW_TRIPLE x86_64-w64-mingw32)
set(LUMETRA_MINGW_SYSROOT /usr/${LUMETRA_MINGW_TRIPLE})

# The -posix compilers, whatever update-alternatives says the plain names are: the -win32 flavour has no
# std::thread, std::mutex or std::condition_variable, which the sound code relies on.
foreach(tool IN ITEMS gcc-posix g++-posix windres ar ranlib nm objcopy objdump strip dlltool ld)
  string(MAKE_C_IDENTIFIER "${tool}" var)
  string(TOUPPER "LUMETRA_MINGW_${var}" var)
  find_program(${var} ${LUMETRA_MINGW_TRIPLE}-${tool} NO_CACHE)
  if(NOT ${var})
    message(FATAL_ERROR "${LUMETRA_MINGW_TRIPLE}-${tool} not found. On Debian: "
                        "apt-get install g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64")
  endif()
endforeach()

set(CMAKE_C_COMPILER ${LUMETRA_MINGW_GCC_POSIX})
set(CMAKE_CXX_COMPILER ${LUMETRA_MINGW_G___POSIX})
set(CMAKE_RC_COMPILER ${LUMETRA_MINGW_WINDRES})
# CMake guesses the binutils from the compiler's name; the -posix suffix defeats the guess and it would
# take the host's ar, which cannot index PE objects.
set(CMAKE_AR ${LUMETRA_MINGW_AR} CACHE FILEPATH "")
set(CMAKE_RANLIB ${LUMETRA_MINGW_RANLIB} CACHE FILEPATH "")
set(CMAKE_NM ${LUMETRA_MINGW_NM} CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${LUMETRA_MINGW_OBJCOPY} CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${LUMETRA_MINGW_OBJDUMP} CACHE FILEPATH "")
set(CMAKE_STRIP ${LUMETRA_MINGW_STRIP} CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${LUMETRA_MINGW_DLLTOOL} CACHE FILEPATH "")
set(CMAKE_LINKER ${LUMETRA_MINGW_LD} CACHE FILEPATH "")

# try_compile() projects read this file again but see only the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMETRA_THIRD_PARTY_PREFIX)
if(NOT LUMETRA_THIRD_PARTY_PREFIX AND DEFINED ENV{LUMETRA_THIRD_PARTY_PREFIX})
  set(LUMETRA_THIRD_PARTY_PREFIX "$ENV{LUMETRA_THIRD_PARTY_PREFIX}")
endif()
set(LUMETRA_THIRD_PARTY_PREFIX "${LUMETRA_THIRD_PARTY_PREFIX}" CACHE PATH
    "Prefix holding the static Windows builds of SDL2 and libopenmpt (scripts/third_party/build.sh)")

set(CMAKE_FIND_ROOT_PATH ${LUMETRA_MINGW_SYSROOT})
if(LUMETRA_THIRD_PARTY_PREFIX)
  get_filename_component(LUMETRA_THIRD_PARTY_PREFIX "${LUMETRA_THIRD_PARTY_PREFIX}" ABSOLUTE)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${LUMETRA_THIRD_PARTY_PREFIX})
  list(PREPEND CMAKE_PREFIX_PATH ${LUMETRA_THIRD_PARTY_PREFIX})
endif()
# Build tools run here, so programs come from the host; everything linked into the .exe comes from the roots.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (pkg_check_modules) must not hand out the host's Linux libraries either. The .pc files that
# build.sh installs are relocatable and already list what a static link needs.
if(LUMETRA_THIRD_PARTY_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${LUMETRA_THIRD_PARTY_PREFIX}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "${LUMETRA_MINGW_SYSROOT}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# One .exe that needs no DLL beside it: libgcc, libstdc++ and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Lets ctest and add_custom_command run the cross-built programs.
find_program(LUMETRA_WINE wine NO_CACHE)
if(LUMETRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMETRA_WINE})
endif()
