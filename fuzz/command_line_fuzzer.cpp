// Any command line against any small accounts file, with any standard input, must end with
// one of the documented outputs and its exit status, say on standard error only why a command
// line was wrong, in one line, or warnings, and leave a file that loads. A command line that
// begins with -C is not run: it could make the run work on any folder of the machine.
//
// Input: one byte whose low bit says whether "accounts" exists and whose next bit says whether
// standard input follows the file, two bytes of the file's length, its bytes, then (where it
// follows) one byte of standard input's length and its bytes, then the arguments separated by
// zero bytes.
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
#include "email_data.h"
#include "expected_output.h"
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

// Each run works in a directory of its own, its stdout and standard error going to files
// there, and its standard input coming from one, never from the fuzzer's terminal. The fuzzer
// itself stays where it started, as it reads its corpus by relative paths.
struct sandbox {
  int directory;
  int output;
  int errors;
  int input;
};

int open_in(const std::string& dir, const char* name) {
  const int fd = open((dir + "/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  check(fd >= 0);
  return fd;
}

sandbox make_sandbox(const std::string& dir) {
  const int directory = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  check(directory >= 0);
  return {directory, open_in(dir, "stdout"), open_in(dir, "stderr"), open_in(dir, "stdin")};
}

// The descriptor's whole content.
std::string content_of(int fd) {
  std::string bytes;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, at);
    check(got >= 0);
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

void empty(int fd) {
  check(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0);
}

// Runs with standard input, output and error the sandbox's files, as the shell would give
// them, and each put back after.
int run_in(const sandbox& box, std::vector<char*>& argv) {
  std::fflush(stdout);
  const int standard[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  const int files[] = {box.input, box.output, box.errors};
  int saved[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = dup(standard[i]);
    dup2(files[i], standard[i]);
  }
  const int status = run(argv);
  std::fflush(stdout);
  for (int i = 0; i < 3; ++i) {
    dup2(saved[i], standard[i]);
    close(saved[i]);
  }
  return status;
}

const scratch_folder folder{"quorvexcfg-cli"};
const sandbox box = make_sandbox(folder.path);

// The process as main prepares it for the run.
const bool prepared = [] {
  check(prepare_process());
  return true;
}();

bool is_message(std::string_view out, int status) {
  static const std::array<std::pair<std::string_view, int>, 14> messages{{
      {expected_message::no_password, 1},
      {expected_message::passwords_differ, 1},
      {expected_message::unvalid_port, 1},
      {expected_message::unvalid_limit, 1},
      {expected_message::server_too_long, 1},
      {expected_message::user_too_long, 1},
      {expected_message::password_too_long, 1},
      {expected_message::password_needs_user, 1},
      {expected_message::unsupported_characters, 1},
      {expected_message::already_present, 0},
      {expected_message::not_present, 1},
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

// A line for each record, each an object of the four keys in ASCII.
bool is_json_listing(std::string_view out, std::size_t records) {
  std::size_t lines = 0;
  while (!out.empty()) {
    const std::size_t end = out.find('\n');
    if (end == out.npos) return false;
    const std::string_view line = out.substr(0, end);
    if (!line.starts_with("{\"server\":\"") || !line.ends_with("}")) return false;
    if (line.find("\",\"port\":") == line.npos || line.find(",\"limit\":") == line.npos)
      return false;
    for (const char c : line) {
      if (c < 0x20 || c > 0x7E) return false;
    }
    out.remove_prefix(end + 1);
    ++lines;
  }
  return lines == records;
}

// The number of records, a line for each finding, and where there is none, Nothing wrong.
bool is_check_report(std::string_view out, int status) {
  if (status == 2) return out == expected_message::cannot_read || out == expected_message::busy;
  if (!out.starts_with("Records: ") || !out.ends_with('\n')) return false;
  const bool nothing = out.ends_with("\nNothing wrong\n");
  return status == (nothing ? 0 : 1);
}

// Lines that each begin with quorvexcfg: warning:, or none.
bool are_warnings(std::string_view errors) {
  while (!errors.empty()) {
    const std::size_t end = errors.find('\n');
    if (end == errors.npos || !errors.starts_with("quorvexcfg: warning: ")) return false;
    errors.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return -1;
  const int started_in = open(".", O_RDONLY | O_DIRECTORY);
  check(started_in >= 0 && fchdir(box.directory) == 0);
  const bool file_exists = data[0] & 1;
  const bool has_input = data[0] & 2;
  std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t file_size =
      std::min(std::size_t{data[1]} | std::size_t{data[2]} << 8, rest.size());
  const std::string file(rest.substr(0, file_size));
  rest.remove_prefix(file_size);
  std::string input;
  if (has_input && !rest.empty()) {
    const std::size_t input_size =
        std::min(std::size_t{static_cast<unsigned char>(rest[0])}, rest.size() - 1);
    input = rest.substr(1, input_size);
    rest.remove_prefix(1 + input_size);
  }
  std::vector<std::string> args = {"quorvexcfg"};
  while (!rest.empty() && args.size() < 9) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    args.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  if (args.size() > 1 && args[1] == "-C") {
    check(fchdir(started_in) == 0 && close(started_in) == 0);
    return -1;
  }

  unlink("accounts");
  if (file_exists) {
    std::ofstream out("accounts", std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
  }
  const std::string before_listing = file_exists ? listing_of() : "";
  const std::size_t records =
      file_exists ? file.size() / record_size + (file.size() % record_size >= limit_offset) : 0;

  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  empty(box.output);
  empty(box.errors);
  empty(box.input);
  check(write(box.input, input.data(), input.size()) == static_cast<ssize_t>(input.size()));
  check(lseek(box.input, 0, SEEK_SET) == 0);
  const int status = run_in(box, argv);
  const std::string out = content_of(box.output);
  const std::string errors = content_of(box.errors);

  const bool is_show = args.size() > 1 && args[1] == "show";
  const bool is_json = is_show && args.size() > 2 && args[2] == "--json";
  const bool is_check = args.size() > 1 && args[1] == "check";
  const bool is_help = args.size() > 1 && args[1] == "--help";
  const bool is_version = args.size() > 1 && args[1] == "--version";
  const bool is_usage = out == expected_usage_output && status == 1;
  const bool changed_list = out.empty() && status == 0 && !is_show && !is_check;
  const std::string help = std::string(expected_usage_output) + std::string(expected_help_more);
  check(changed_list || is_message(out, status) ||
        (is_show && !is_json && status == 0 && out == before_listing) ||
        (is_json && status == 0 && is_json_listing(out, records)) ||
        (is_check && is_check_report(out, status)) || (is_help && status == 0 && out == help) ||
        (is_version && status == 0 && out == "quorvexcfg " QUORVEXCFG_VERSION "\n"));
  // A wrong command line and a file that cannot be used say why on standard error, in one
  // line of their own; standard input that cannot be read may too; nothing else says
  // anything there.
  const bool is_file_failure = out == expected_message::cannot_read ||
                               out == expected_message::cannot_write ||
                               out == expected_message::busy;
  const bool one_line = errors.starts_with("quorvexcfg: ") && errors.ends_with('\n') &&
                        errors.find('\n') == errors.size() - 1;
  if (is_usage || is_file_failure) {
    check(one_line);
  } else if (out == expected_message::no_password) {
    check(errors.empty() || one_line);
  } else {
    check(are_warnings(errors) && (changed_list || errors.empty()));
  }
  // Only add, change and remove that succeed touch the file; what they leave loads.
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
