# Owns what `make install` and `make package` put where: the program, its modules, the desktop's icons,
# launcher and metadata, the manual, the licences and the changelog; and the Debian package CPack makes of
# them. The installed program finds its modules from its own location, so the prefix can move.
include(GNUInstallDirs)

# The folders the install makes have the same permissions under any umask (the files have their own).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)

# Installing and packaging need only what is installed (the Makefile builds it first), not the tests and
# benchmarks that `all` holds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(LUMETRA_MAINTAINER "the lumetra developers <lumetra-developers@example.org>"
    CACHE STRING "Name and address in the Debian package's Maintainer field and changelog")

# Where the installed program looks for its data, relative to the folder it runs from.
file(RELATIVE_PATH data_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/lumetra)
target_compile_definitions(lumetra PRIVATE LUMETRA_DATA_FROM_BIN="${data_from_bin}")

install(TARGETS lumetra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/mods/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lumetra/mods
        FILES_MATCHING PATTERN "*.mod")

# The desktop knows lumetra by its AppStream id (reverse-DNS): the launcher, the theme's icon and the
# metadata are named after it; the program, its data folder and the package keep the plain name.
set(LUMETRA_APP_ID org.example.lumetra)

# The icon in the sizes artgen writes, each as the theme's <id>.png.
foreach(size 16 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${LUMETRA_APP_ID}.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/dist/${LUMETRA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(dist ${CMAKE_BINARY_DIR}/dist)
configure_file(${CMAKE_SOURCE_DIR}/dist/${LUMETRA_APP_ID}.metainfo.xml.in ${dist}/${LUMETRA_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${dist}/${LUMETRA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual and changelog go in gzip'd as Debian wants them; -n keeps the bytes free of a time stamp.
execute_process(COMMAND date -u -R -d ${LUMETRA_RELEASE_DATE} OUTPUT_VARIABLE LUMETRA_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_SOURCE_DIR}/dist/lumetra.1.in ${dist}/lumetra.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/dist/changelog.in ${dist}/changelog @ONLY)
foreach(file lumetra.1 changelog)
  execute_process(COMMAND gzip -9nf ${file} WORKING_DIRECTORY ${dist} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${dist}/lumetra.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Both licences in one machine-readable copyright file, with their full texts from LICENSE and
# LICENSE-CONTENT (each from the line that opens the licence itself).
function(lumetra_licence_text file first_line out)
  file(READ ${file} text)
  string(FIND "${text}" "${first_line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${file} has no line '${first_line}'")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
  string(REGEX REPLACE "\n" "\n " text "${text}")
  set(${out} " ${text}" PARENT_SCOPE)
endfunction()
lumetra_licence_text(${CMAKE_SOURCE_DIR}/LICENSE "Permission is hereby granted" LUMETRA_CODE_LICENCE)
lumetra_licence_text(${CMAKE_SOURCE_DIR}/LICENSE-CONTENT "Attribution 4.0 International"
                     LUMETRA_CONTENT_LICENCE)
configure_file(${CMAKE_SOURCE_DIR}/dist/copyright.in ${dist}/copyright @ONLY)
install(FILES ${dist}/copyright ${dist}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `make package`: build/lumetra_<version>_amd64.deb, its library dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumetra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the lumetra developers")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMETRA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Every time in the package (its members', its files', the gzip headers') is SOURCE_DATE_EPOCH, which CPack
# honours: cpack reads this file first and sets it, when the environment has not, from the commit as it is
# when cpack runs (cmake/SourceDate.cmake). Owner and group are root's whoever builds.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackSourceDate.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT
"include(\"@CMAKE_SOURCE_DIR@/cmake/SourceDate.cmake\")
lumetra_source_date_epoch(epoch \"@CMAKE_SOURCE_DIR@\" @LUMETRA_RELEASE_DATE@)
set(ENV{SOURCE_DATE_EPOCH} \"\${epoch}\")
")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "music disk: ten tracker modules on one animated screen
lumetra fills the screen with one 320x240 picture in 256 colours: a drifting
starfield, four swinging colour bars, a chrome logo, ten track titles with
pulsing markers and a big-font scroller. Pick any of its ten original tracker
modules with the arrow keys and Space; Escape ends it with a fade.")
include(CPack)
