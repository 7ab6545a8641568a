# Owns the build's reading of the disk's table of tracks, data/tracks.txt: data/tracks.h for the program, the
# tests and the benchmarks (through the `track_table` target), and the modules in the jukebox's order for
# whatever else the build makes (lumetra_track_files).

# lumetra_read_tracks(FILES TITLES STARTUP): the table's module files and titles, in order, and the start-up
# module's path.
function(lumetra_read_tracks files_out titles_out startup_out)
  set(table ${CMAKE_SOURCE_DIR}/data/tracks.txt)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines)
  set(files)
  set(titles)
  set(startup)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    elseif(line MATCHES "^startup[ \t]+([^ \t]+)[ \t]*$")
      set(startup "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^([^ \t]+)[ \t]+([^ \t]+)[ \t]*$")
      list(APPEND files "${CMAKE_MATCH_1}")
      list(APPEND titles "${CMAKE_MATCH_2}")
    else()
      message(FATAL_ERROR "data/tracks.txt: not a track: \"${line}\"")
    endif()
  endforeach()
  if(NOT files OR NOT startup)
    message(FATAL_ERROR "data/tracks.txt: no tracks, or no start-up module")
  endif()
  set(${files_out} ${files} PARENT_SCOPE)
  set(${titles_out} ${titles} PARENT_SCOPE)
  set(${startup_out} ${startup} PARENT_SCOPE)
endfunction()

# A C++ string literal of `text`.
function(lumetra_cxx_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

lumetra_read_tracks(lumetra_track_files track_titles track_startup)
list(LENGTH lumetra_track_files track_count)
set(file_literals)
foreach(file IN LISTS lumetra_track_files)
  lumetra_cxx_string("${file}" literal)
  list(APPEND file_literals "${literal}")
endforeach()
set(title_literals)
foreach(title IN LISTS track_titles)
  lumetra_cxx_string("${title}" literal)
  list(APPEND title_literals "${literal}")
endforeach()
list(JOIN file_literals ", " track_file_list)
list(JOIN title_literals ", " track_title_list)
lumetra_cxx_string("${track_startup}" track_startup_literal)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/include/track_table/data/tracks.h @ONLY CONTENT
"// Written by the build from data/tracks.txt (cmake/Tracks.cmake): the disk's tracks in the jukebox's order.
#pragma once

inline constexpr int TableTrackCount = @track_count@;

// The first track's module, as start-up asks for it.
inline constexpr const char* StartupModulePath = @track_startup_literal@;

// Each track's module file, relative to where the program runs, as an initialiser list, and as an array.
#define TRACK_TABLE_FILES @track_file_list@
inline constexpr const char* TrackTableFiles[TableTrackCount] = {TRACK_TABLE_FILES};

// Each track's title as the title font writes it (\"!\" is its word gap).
inline constexpr const char* TrackTableTitles[TableTrackCount] = {@track_title_list@};
")
add_library(track_table INTERFACE)
target_include_directories(track_table INTERFACE ${CMAKE_BINARY_DIR}/include/track_table)
