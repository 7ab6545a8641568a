# Owns the embedding of data files: turns files into one C++ source of byte arrays, in the order given.
#
# lumetra_embed(OUTPUT out.cpp HEADER header.h FILES a.pcx:LogoPcx b.txt:ScrollText ...)
# The blocks are laid out one after another in one array, in the order given; each name is a
# std::span<const std::uint8_t> over its block.
function(lumetra_embed)
  cmake_parse_arguments(E "" "OUTPUT;HEADER" "FILES" ${ARGN})
  set(deps)
  set(args)
  foreach(item ${E_FILES})
    string(REPLACE ":" ";" parts ${item})
    list(GET parts 0 file)
    list(APPEND deps ${file})
    list(APPEND args ${item})
  endforeach()
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${E_OUTPUT} -DHEADER=${E_HEADER} "-DITEMS=${args}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedRun.cmake
    DEPENDS ${deps} ${CMAKE_SOURCE_DIR}/cmake/EmbedRun.cmake
    COMMENT "Embedding data blocks into ${E_OUTPUT}"
    VERBATIM)
endfunction()
