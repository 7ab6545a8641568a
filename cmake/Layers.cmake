# Owns the system's layers: the libraries in their order from the platform up, how each is made so that its
# users can include its headers and nothing above it, and the configure-time check that no library links one
# of its own layer or above.
#
# Each system library lives in the folder of its name. Instead of one include root shared by all (which lets
# any file include any header), each library puts on its users' path a root of its own that holds only its
# folder: build/include/<name>/<name> -> <name>/. A library sees its own headers and those of the libraries it
# links, which are all below it, so an upward #include does not compile.

# The one list of the system's libraries: bottom up; names in one entry share a layer and may not link each
# other either. The build makes them from here (lumetra_libraries, below), the layer probes test them, and
# `make lint` reads them from the build tree (lumetra-libraries.txt) for the files it checks.
set(lumetra_layers "platform" "shell" "display music" "text" "scene" "app")

# lumetra_library(NAME SOURCES ... LINKS ... USES ...): the library NAME from the folder NAME/. LINKS are
# for its users too (its headers show them); USES only for its own files.
function(lumetra_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LINKS;USES" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${name} ${root}/${name} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${L_LINKS} PRIVATE ${L_USES})
  lumetra_warnings(${name})
endfunction()

# The libraries of every layer, bottom up, as one list; and the rank of each layer's members in rank_of_<name>.
macro(lumetra_rank_layers)
  set(lumetra_libraries)
  set(rank 0)
  foreach(layer IN LISTS lumetra_layers)
    string(REPLACE " " ";" members "${layer}")
    foreach(member IN LISTS members)
      set(rank_of_${member} ${rank})
      list(APPEND lumetra_libraries ${member})
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
endmacro()

lumetra_rank_layers()
list(JOIN lumetra_libraries "\n" lumetra_library_lines)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/lumetra-libraries.txt CONTENT "${lumetra_library_lines}\n")

# Fails the configure when a library links one that is not in a layer below its own.
function(lumetra_check_layers)
  lumetra_rank_layers()
  foreach(library IN LISTS lumetra_libraries)
    get_target_property(links ${library} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(DEFINED rank_of_${link} AND NOT rank_of_${link} LESS rank_of_${library})
        message(FATAL_ERROR "${library} links ${link}, which is not in a layer below it")
      endif()
    endforeach()
  endforeach()
endfunction()
