# Owns the one time the release files carry (the .deb's and the zip's file times), so that two builds of a
# commit give the same bytes: SOURCE_DATE_EPOCH when the environment sets it, else the time of the last
# commit, else (a source tree without git) the release date.
#
# Included: lumetra_source_date_epoch(OUT SOURCE_DIR RELEASE_DATE) sets OUT to those seconds since 1970.
# As a script, it writes them to a file, touching it only when they changed, so what is made from them is
# made again after a new commit and only then:
#   cmake -DSOURCE_DIR=... -DRELEASE_DATE=YYYY-MM-DD -DOUTPUT=file -P SourceDate.cmake

function(lumetra_source_date_epoch out source_dir release_date)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  else()
    execute_process(COMMAND git -C "${source_dir}" log -1 --format=%ct OUTPUT_VARIABLE epoch
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT epoch)
      execute_process(COMMAND date -u -d "${release_date}" +%s OUTPUT_VARIABLE epoch
                      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a number of seconds")
  endif()
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  lumetra_source_date_epoch(epoch "${SOURCE_DIR}" "${RELEASE_DATE}")
  file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${epoch}\n")
endif()
