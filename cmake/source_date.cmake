# The time that packages stamp on every file they hold, so that two packages made from one
# commit are the same to the byte: SOURCE_DATE_EPOCH where it is set, else the time of the
# last commit, else, outside a checkout (a source tarball), the date of the changelog's
# latest entry, as Debian's own package builds take it.
#   cmake -P source_date.cmake prints the time that packages made from here would get.

# Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
function(quorvexcfg_days_from_civil year month day out)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
       "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  set(${out} ${days} PARENT_SCOPE)
endfunction()

# The changelog's latest entry ends with " -- NAME  Tue, 22 Dec 2026 12:00:00 +0000".
function(quorvexcfg_changelog_time changelog out)
  file(STRINGS ${changelog} trailers REGEX "^ -- ")
  list(GET trailers 0 trailer)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(clock "([0-9]+):([0-9]+):([0-9]+)")
  set(zone "([+-])([0-9][0-9])([0-9][0-9])")
  if(NOT trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ${clock} ${zone}$")
    message(FATAL_ERROR "${changelog}: no date in its latest entry: ${trailer}")
  endif()
  set(day ${CMAKE_MATCH_1})
  list(FIND months ${CMAKE_MATCH_2} month)
  math(EXPR month "${month} + 1")
  set(year ${CMAKE_MATCH_3})
  math(EXPR seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  quorvexcfg_days_from_civil(${year} ${month} ${day} days)
  math(EXPR time "${days} * 86400 + ${seconds} - ${offset}")
  set(${out} ${time} PARENT_SCOPE)
endfunction()

function(quorvexcfg_source_date source_dir out)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(${out} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
    return()
  endif()
  # The last commit that touched the sources: in a tarball unpacked into a checkout of
  # something else, there is none.
  find_program(QUORVEXCFG_GIT git)
  if(QUORVEXCFG_GIT)
    execute_process(COMMAND ${QUORVEXCFG_GIT} log -1 --format=%ct -- .
                    WORKING_DIRECTORY ${source_dir} RESULT_VARIABLE status
                    OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0 AND time MATCHES "^[0-9]+$")
      set(${out} ${time} PARENT_SCOPE)
      return()
    endif()
  endif()
  quorvexcfg_changelog_time(${source_dir}/doc/changelog.in time)
  set(${out} ${time} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quorvexcfg_source_date(${CMAKE_CURRENT_LIST_DIR}/.. time)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${time})
endif()
