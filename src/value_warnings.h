// Values that add and change store as given, as they always have, though they are plainly
// odd: a warning each on standard error, so that a slip is seen and scripts keep their
// output and status. check finds the same in a stored list.
#ifndef QUORVEXCFG_VALUE_WARNINGS_H
#define QUORVEXCFG_VALUE_WARNINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What is odd about a stored port, limit or name, as "port 70000 is outside 1-65535"; none
// where nothing is.
std::optional<std::string> odd_port(std::int32_t port);
std::optional<std::string> odd_limit(std::int32_t limit);
std::optional<std::string> odd_name(std::string_view field, std::string_view name);

// The values of add or change as typed; no limit where none is given.
struct typed_values {
  std::string_view server;
  std::string_view port;
  std::string_view user;
  std::optional<std::string_view> limit;
};

// One warning for each odd value, in the order of the command line, as "warning: port
// 70000 is outside 1-65535; stored as given". The numbers must be ones that parse.
std::vector<std::string> value_warnings(const typed_values& values);

#endif
