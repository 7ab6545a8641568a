# Owns what makes the cross-built program a Windows program: a GUI program (no console window) with its
# resources -- our icon, a version record, a manifest that declares it DPI-aware -- stripped in Release,
# and lumetra-win64.zip, what a Windows user unzips. Included by the top-level CMakeLists.txt on WIN32.
enable_language(RC)

# Four numbers for the version record, from the project's version.
set(LUMETRA_VERSION "${PROJECT_VERSION}")
string(REPLACE "." ";" parts "${LUMETRA_VERSION}")
list(LENGTH parts count)
while(count LESS 4)
  list(APPEND parts 0)
  math(EXPR count "${count} + 1")
endwhile()
list(SUBLIST parts 0 4 parts)
string(REPLACE ";" "," LUMETRA_RC_VERSION "${parts}")

set(LUMETRA_ICON ${CMAKE_SOURCE_DIR}/data/icon.ico)
set(LUMETRA_MANIFEST ${CMAKE_SOURCE_DIR}/platform/backends/sdl/windows/lumetra.manifest)
configure_file(${CMAKE_SOURCE_DIR}/platform/backends/sdl/windows/lumetra.rc.in ${CMAKE_BINARY_DIR}/lumetra.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/lumetra.rc PROPERTIES
                            OBJECT_DEPENDS "${LUMETRA_ICON};${LUMETRA_MANIFEST}")
# An object library of its own: the C++ warning flags the program is built with mean nothing to windres.
add_library(lumetra_resources OBJECT ${CMAKE_BINARY_DIR}/lumetra.rc)
target_link_libraries(lumetra PRIVATE lumetra_resources)

# -mwindows: the GUI subsystem. The entry stays platform/backends/sdl/main.cpp's main(), which the C runtime calls.
set_target_properties(lumetra PROPERTIES WIN32_EXECUTABLE TRUE)
target_link_options(lumetra PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
# The linker would write the time of the link into the .exe's header; Windows needs none there.
target_link_options(lumetra PRIVATE -Wl,--no-insert-timestamp)

# lumetra-win64.zip: the program, mods\, the README and the licences of everything linked into the .exe
# (ours where a LICENSE file exists, SDL2's and libopenmpt's from the third-party prefix, and the mingw-w64
# runtime's and GCC's, whose libraries -static puts inside it).
file(GLOB lumetra_modules ${CMAKE_SOURCE_DIR}/mods/*.mod)
file(GLOB lumetra_licenses ${CMAKE_SOURCE_DIR}/LICENSE*)
file(GLOB_RECURSE lumetra_third_party_licenses ${LUMETRA_THIRD_PARTY_PREFIX}/share/licenses/*)
set(lumetra_runtime_licenses /usr/share/doc/mingw-w64-common/copyright
                             /usr/share/doc/gcc-mingw-w64-base/copyright)
set(lumetra_zip ${CMAKE_BINARY_DIR}/lumetra-win64.zip)
# The time its files carry (cmake/SourceDate.cmake), looked at on every build and rewritten only when it
# changed: a new commit makes a new zip.
set(lumetra_source_date ${CMAKE_BINARY_DIR}/source-date-epoch)
add_custom_target(lumetra-source-date
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DRELEASE_DATE=${LUMETRA_RELEASE_DATE}
          -DOUTPUT=${lumetra_source_date} -P ${CMAKE_SOURCE_DIR}/cmake/SourceDate.cmake
  BYPRODUCTS ${lumetra_source_date}
  VERBATIM)
find_program(LUMETRA_ZIP zip REQUIRED)
add_custom_command(
  OUTPUT ${lumetra_zip}
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:lumetra> -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DTHIRD_PARTY_LICENSES=${LUMETRA_THIRD_PARTY_PREFIX}/share/licenses
          "-DRUNTIME_LICENSES=${lumetra_runtime_licenses}" -DSTAGE=${CMAKE_BINARY_DIR}/lumetra-win64
          -DSOURCE_DATE_FILE=${lumetra_source_date} -DZIP=${LUMETRA_ZIP} -DOUTPUT=${lumetra_zip}
          -P ${CMAKE_SOURCE_DIR}/cmake/WindowsZip.cmake
  DEPENDS lumetra ${CMAKE_SOURCE_DIR}/cmake/WindowsZip.cmake ${CMAKE_SOURCE_DIR}/README.md ${lumetra_modules}
          ${lumetra_licenses} ${lumetra_third_party_licenses} ${lumetra_source_date} lumetra-source-date
  COMMENT "Packing lumetra-win64.zip"
  VERBATIM)
add_custom_target(lumetra-zip ALL DEPENDS ${lumetra_zip})
