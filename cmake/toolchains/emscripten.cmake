# Owns the browser build's CMake set-up: Debian's Emscripten toolchain, the libopenmpt that
# scripts/third_party/build.sh web installed, and the settings that build has to share with the program.
#
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/emscripten.cmake \
#         -DLUMETRA_THIRD_PARTY_PREFIX=$PWD/build-web-3p
#
# No emcmake/emmake needed: the environment Debian's emscripten 3.1.6 wants is set where it is used.

set(LUMETRA_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "Emscripten's installation (Debian: /usr/share/emscripten)")
include(${LUMETRA_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMETRA_THIRD_PARTY_PREFIX LUMETRA_EMSCRIPTEN_ROOT)
if(NOT LUMETRA_THIRD_PARTY_PREFIX AND DEFINED ENV{LUMETRA_THIRD_PARTY_PREFIX})
  set(LUMETRA_THIRD_PARTY_PREFIX "$ENV{LUMETRA_THIRD_PARTY_PREFIX}")
endif()
set(LUMETRA_THIRD_PARTY_PREFIX "${LUMETRA_THIRD_PARTY_PREFIX}" CACHE PATH
    "Prefix holding the Emscripten build of libopenmpt (scripts/third_party/build.sh web)")

# Emscripten's file searches only its sysroot; without the prefix among the roots, pkg_check_modules finds
# the .pc file but not the library, and the link falls back to a bare -lopenmpt that wasm-ld cannot find.
if(LUMETRA_THIRD_PARTY_PREFIX)
  get_filename_component(LUMETRA_THIRD_PARTY_PREFIX "${LUMETRA_THIRD_PARTY_PREFIX}" ABSOLUTE)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${LUMETRA_THIRD_PARTY_PREFIX})
  list(PREPEND CMAKE_PREFIX_PATH ${LUMETRA_THIRD_PARTY_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} "${LUMETRA_THIRD_PARTY_PREFIX}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "${EMSCRIPTEN_SYSROOT}/lib/pkgconfig")
endif()
set(ENV{PKG_CONFIG_PATH} "")

# libopenmpt throws on a damaged module and was built with -fexceptions; code that catches must be built
# and linked with it too (the default, -fignore-exceptions, aborts at the first throw).
set(CMAKE_C_FLAGS_INIT "-fexceptions")
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions")

# The link runs emscripten's JS tools under node: they find their modules through NODE_PATH, and node's
# global fetch() makes emscripten 3.1.6's own code take node for a browser.
set(LUMETRA_EMSCRIPTEN_ENV env NODE_PATH=/usr/share/nodejs NODE_OPTIONS=--no-experimental-fetch)
set(CMAKE_C_LINKER_LAUNCHER ${LUMETRA_EMSCRIPTEN_ENV})
set(CMAKE_CXX_LINKER_LAUNCHER ${LUMETRA_EMSCRIPTEN_ENV})
find_program(LUMETRA_NODE NAMES node nodejs NO_CACHE)
if(LUMETRA_NODE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMETRA_NODE} --no-experimental-fetch CACHE STRING
      "Runs the built .js programs (ctest)" FORCE)
endif()
