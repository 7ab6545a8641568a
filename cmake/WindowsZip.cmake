# Owns the layout of lumetra-win64.zip, run by cmake -P from cmake/Windows.cmake:
#   lumetra.exe  mods\*.mod  README.txt  LICENSE*.txt  licenses\<library>\...
# Text files get Windows line ends and a .txt name, so a double-click opens them in Notepad.
foreach(var EXE SOURCE_DIR THIRD_PARTY_LICENSES STAGE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "WindowsZip.cmake needs -D${var}=...")
  endif()
endforeach()

function(copy_text from to)
  file(READ "${from}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${to}" "${text}")
endfunction()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/mods" "${STAGE}/licenses")
file(COPY "${EXE}" DESTINATION "${STAGE}")
file(GLOB modules "${SOURCE_DIR}/mods/*.mod")
file(COPY ${modules} DESTINATION "${STAGE}/mods")
copy_text("${SOURCE_DIR}/README.md" "${STAGE}/README.txt")

file(GLOB own "${SOURCE_DIR}/LICENSE*")
foreach(file IN LISTS own)
  get_filename_component(name "${file}" NAME_WE)
  copy_text("${file}" "${STAGE}/${name}.txt")
endforeach()

file(GLOB_RECURSE third_party RELATIVE "${THIRD_PARTY_LICENSES}" "${THIRD_PARTY_LICENSES}/*")
foreach(file IN LISTS third_party)
  get_filename_component(dir "${file}" DIRECTORY)
  get_filename_component(name "${file}" NAME_WE)
  copy_text("${THIRD_PARTY_LICENSES}/${file}" "${STAGE}/licenses/${dir}/${name}.txt")
endforeach()
# The runtime's libraries are inside the .exe: their notices go with it.
foreach(file IN LISTS RUNTIME_LICENSES)
  if(EXISTS "${file}")
    get_filename_component(package "${file}" DIRECTORY)
    get_filename_component(package "${package}" NAME)
    copy_text("${file}" "${STAGE}/licenses/${package}/copyright.txt")
  endif()
endforeach()

file(GLOB_RECURSE entries RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT entries)
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUTPUT}" --format=zip -- ${entries}
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
