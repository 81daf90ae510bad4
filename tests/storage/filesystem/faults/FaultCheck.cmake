# Runs `pictavo check` on every storage the fault injection test kept (see
# manifest.txt there: file name, then "readable" or "unreadable"). The check
# must finish with status 0 (consistent) or 1 (problems listed), never crash,
# and must report problems in every storage where a file no longer reads.
#
#   cmake -DPICTAVO=<tool> -DKEPT=<folder> -P FaultCheck.cmake
file(STRINGS "${KEPT}/manifest.txt" lines)
list(LENGTH lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "no storages kept in ${KEPT}")
endif()
set(clean 0)
set(reported 0)
set(errors "")
foreach(line IN LISTS lines)
  string(REPLACE " " ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 1 state)
  execute_process(
    COMMAND "${PICTAVO}" -q check "${KEPT}/${name}" --password-file "${KEPT}/password.txt"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err INPUT_FILE /dev/null)
  if(status STREQUAL "0")
    math(EXPR clean "${clean} + 1")
    if(state STREQUAL "unreadable")
      string(APPEND errors "${name}: a file does not read, yet the check found nothing\n")
    endif()
  elseif(status STREQUAL "1")
    math(EXPR reported "${reported} + 1")
    if(out STREQUAL "")
      string(APPEND errors "${name}: status 1 without a problem listed: ${err}\n")
    endif()
  else()
    string(APPEND errors "${name}: check ended with ${status}: ${err}\n")
  endif()
endforeach()
message(STATUS "checked ${count} storages: ${clean} consistent, ${reported} with problems")
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "${errors}")
endif()
