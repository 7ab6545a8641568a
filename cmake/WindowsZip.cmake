# Owns the layout of lumetra-win64.zip, run by cmake -P from cmake/Windows.cmake:
#   lumetra.exe  mods\*.mod  README.txt  LICENSE*.txt  licenses\<library>\...
# Text files get Windows line ends and a .txt name, so a double-click opens them in Notepad. The same
# files give the same zip, whoever builds it where and when: Info-ZIP's zip (ZIP) writes the entries in
# sorted order, each with the time in SOURCE_DATE_FILE (cmake/SourceDate.cmake) and fixed permissions, and
# with -X neither their owner nor the access and change times of the build's own files.
foreach(var EXE SOURCE_DIR THIRD_PARTY_LICENSES STAGE SOURCE_DATE_FILE ZIP OUTPUT)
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
file(CHMOD_RECURSE "${STAGE}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
get_filename_component(exe "${EXE}" NAME)
file(CHMOD "${STAGE}/${exe}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                         WORLD_READ WORLD_EXECUTE)
file(STRINGS "${SOURCE_DATE_FILE}" epoch LIMIT_COUNT 1)
# An entry holds a local date and time: in UTC, it is the commit's in any build's time zone.
execute_process(COMMAND touch -d "@${epoch}" -- ${entries} WORKING_DIRECTORY "${STAGE}" COMMAND_ERROR_IS_FATAL ANY)
string(JOIN "\n" list ${entries})
file(WRITE "${STAGE}.list" "${list}\n")
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0 "${ZIP}" -X -D -9 -q "${OUTPUT}" -@
                INPUT_FILE "${STAGE}.list" WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not write ${OUTPUT}")
endif()
