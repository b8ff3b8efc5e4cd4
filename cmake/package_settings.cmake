# Read by CPack for each package it makes. The .deb has no dependencies, as the binary is
# static, which CPack would report in a status line of its own on every build.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CMAKE_MESSAGE_LOG_LEVEL NOTICE)
endif()
