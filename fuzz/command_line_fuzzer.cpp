// Any command line against any small accounts file must end with one of the documented
// outputs and its exit status, and leave a file that loads.
//
// Input: one byte whose low bit says whether "accounts" exists, two bytes of its length,
// its bytes, then the arguments separated by zero bytes.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "expected_output.h"
#include "functions.h"
#include "process.h"
#include "scratch_folder.h"
#include "stored_list.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each run works in a directory of its own, its stdout going to a file there. The fuzzer
// itself stays where it started, as it reads its corpus by relative paths.
struct sandbox {
  int directory;
  int output;
};

sandbox make_sandbox(const std::string& dir) {
  const int directory = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  const int output = open((dir + "/stdout").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  check(directory >= 0 && output >= 0);
  return {directory, output};
}

const scratch_folder folder{"quorvexcfg-cli"};
const sandbox box = make_sandbox(folder.path);

// The process as main prepares it for the run.
const bool prepared = [] {
  check(prepare_process());
  return true;
}();

bool is_message(std::string_view out, int status) {
  static const std::array<std::pair<std::string_view, int>, 11> messages{{
      {expected_message::unvalid_port, 1},
      {expected_message::unvalid_limit, 1},
      {expected_message::server_too_long, 1},
      {expected_message::user_too_long, 1},
      {expected_message::password_too_long, 1},
      {expected_message::password_needs_user, 1},
      {expected_message::unsupported_characters, 1},
      {expected_message::already_present, 0},
      {expected_message::cannot_read, 1},
      {expected_message::cannot_write, 1},
      {expected_message::busy, 1},
  }};
  for (const auto& [text, expected] : messages) {
    if (out == text) return status == expected;
  }
  return out == expected_usage_output && status == 1;
}

// The listing of exactly the accounts that the file holds.
std::string listing_of() {
  std::vector<email_data> list;
  if (!load_list("accounts", list)) return "?";
  std::string out;
  for (const email_data& a : list) {
    out += "Server: " + std::string(field_text(a.server)) + "\nPort: " + std::to_string(a.port) +
           "\nUser: " + std::string(field_text(a.user)) + "\nLimit: " + std::to_string(a.limit) +
           "\n\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return -1;
  const int started_in = open(".", O_RDONLY | O_DIRECTORY);
  check(started_in >= 0 && fchdir(box.directory) == 0);
  const bool file_exists = data[0] & 1;
  const std::size_t file_size =
      std::min(std::size_t{data[1]} | std::size_t{data[2]} << 8, size - 3);
  const std::string file(reinterpret_cast<const char*>(data) + 3, file_size);
  std::vector<std::string> args = {"quorvexcfg"};
  std::string_view rest(reinterpret_cast<const char*>(data) + 3 + file_size, size - 3 - file_size);
  while (!rest.empty() && args.size() < 9) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    args.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }

  unlink("accounts");
  if (file_exists) {
    std::ofstream out("accounts", std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  const std::string before_listing = file_exists ? listing_of() : "";

  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  std::fflush(stdout);
  check(ftruncate(box.output, 0) == 0 && lseek(box.output, 0, SEEK_SET) == 0);
  const int saved = dup(STDOUT_FILENO);
  dup2(box.output, STDOUT_FILENO);
  const int status = run(argv);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  const std::string out = read_all("stdout");

  const bool is_show = args.size() > 1 && args[1] == "show";
  const bool is_help = args.size() > 1 && args[1] == "--help";
  const bool is_version = args.size() > 1 && args[1] == "--version";
  const bool changed_list = out.empty() && status == 0 && !is_show;
  check(changed_list || is_message(out, status) ||
        (is_show && status == 0 && out == before_listing) ||
        (is_help && status == 0 && out == expected_usage_output) ||
        (is_version && status == 0 && out == "quorvexcfg " QUORVEXCFG_VERSION "\n"));
  // Only add and remove that succeed touch the file; what they leave loads.
  if (changed_list) {
    std::vector<email_data> after;
    check(load_list("accounts", after));
  } else if (file_exists) {
    check(read_all("accounts") == file);
  } else {
    check(access("accounts", F_OK) != 0);
  }
  check(access("accounts.tmp", F_OK) != 0);
  check(fchdir(started_in) == 0 && close(started_in) == 0);
  return 0;
}
