# Owns the list of every module-wide state a header of the system declares (`extern FooState Foo;`), for the
# test that a fresh run puts each one back:
#   cmake -DSOURCE_DIR=... -DHEADERS=a.h;b.h -DOUTPUT=states.h -P list_states.cmake
# HEADERS are relative to SOURCE_DIR and are also the names the test includes them by.
cmake_minimum_required(VERSION 3.20)
set(includes "")
set(states "")
foreach(header IN LISTS HEADERS)
  file(STRINGS "${SOURCE_DIR}/${header}" lines REGEX "^extern [A-Za-z_][A-Za-z0-9_]*State [A-Za-z_][A-Za-z0-9_]*;")
  if(NOT lines)
    continue()
  endif()
  string(REGEX REPLACE "^platform/(include|seam)/" "" name "${header}")
  string(APPEND includes "#include \"${name}\"\n")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^extern ([A-Za-z0-9_]+) ([A-Za-z0-9_]+);.*" "STATE(\\1, \\2, \"${name}\")" entry "${line}")
    string(APPEND states "    ${entry} \\\n")
  endforeach()
endforeach()
file(CONFIGURE OUTPUT "${OUTPUT}" @ONLY CONTENT "// Written by the build (tests/app/list_states.cmake): every module-wide state the system's headers declare.
#pragma once

@includes@
#define EVERY_DECLARED_STATE(STATE) \\
@states@
")
