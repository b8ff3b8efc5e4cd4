/*
 * Turns errno into a code and text; read it before another call can overwrite it.
 */
#include <cerrno>
#include <cstring>

#include "system_message.h"

system_error_code last_system_error() {
  return static_cast<system_error_code>(errno);
}

bool reader_went_away(system_error_code code) {
  return code == EPIPE;
}

std::string system_message(system_error_code code) {
  return std::strerror(static_cast<int>(code));
}
