# Read by CPack for each package it makes. The .deb has no dependencies, as the binary is
# static, which CPack would report in a status line of its own on every build.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CMAKE_MESSAGE_LOG_LEVEL NOTICE)
endif()
# Every file in a package gets one time, so that two packages made from one commit are the
# same to the byte: CPack stamps what it archives with SOURCE_DATE_EPOCH, and so does strip
# the header of a Windows program. A zip holds local times, taken in UTC wherever it is made.
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)
quorvexcfg_source_date(${CMAKE_CURRENT_LIST_DIR}/.. source_date)
set(ENV{SOURCE_DATE_EPOCH} ${source_date})
set(ENV{TZ} UTC0)
