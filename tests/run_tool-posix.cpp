// Runs the real binary in a child process with its own directory, stdout, user and limits.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "test_support.h"

namespace {

bool set_limit(int resource, long value) {
  if (value < 0) return true;
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  return setrlimit(resource, &limit) == 0;
}

// The tool starts as a user's shell would start it: every signal at its default, none
// blocked, so that it must look after SIGXFSZ and the like itself.
void reset_signals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool become_user(const run_options& options) {
  if (options.user < 0) return true;
  std::vector<gid_t> groups(options.groups.begin(), options.groups.end());
  return setgroups(groups.size(), groups.data()) == 0 &&
         setgid(static_cast<gid_t>(options.group < 0 ? options.user : options.group)) == 0 &&
         setuid(static_cast<uid_t>(options.user)) == 0;
}

bool set_stdout(const run_options& options, int stdout_fd) {
  if (options.close_stdout) return close(STDOUT_FILENO) == 0;
  return dup2(stdout_fd, STDOUT_FILENO) >= 0;
}

bool allow_core_files(const run_options& options) {
  if (!options.allow_core_files) return true;
  rlimit limit;
  if (getrlimit(RLIMIT_CORE, &limit) != 0) return false;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_CORE, &limit) == 0;
}

[[noreturn]] void exec_tool(const fs::path& dir, const std::vector<std::string>& args,
                            const run_options& options, int stdout_fd) {
  reset_signals();
  if (options.file_mode_mask >= 0) umask(static_cast<mode_t>(options.file_mode_mask));
  const bool ready = set_limit(RLIMIT_FSIZE, options.file_size_limit) &&
                     set_limit(RLIMIT_AS, options.memory_limit) && allow_core_files(options) &&
                     become_user(options) && chdir(dir.c_str()) == 0 &&
                     set_stdout(options, stdout_fd);
  if (!ready) _exit(127);
  std::vector<std::string> words = options.wrapper;
  words.push_back(options.program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits for output until the deadline, if there is one.
bool wait_for_output(int fd, std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point{}) return true;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd readable{fd, POLLIN, 0};
  return left.count() > 0 && poll(&readable, 1, static_cast<int>(left.count())) > 0;
}

std::string drain(int fd, std::chrono::steady_clock::time_point deadline, bool& in_time) {
  std::string out;
  char buffer[4096];
  for (;;) {
    if (!wait_for_output(fd, deadline)) {
      in_time = false;
      break;
    }
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

// Whether the run ends before the deadline, if there is one; it is left to be waited for.
bool ends_by(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  if (deadline == std::chrono::steady_clock::time_point{}) return true;
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

running_tool start_tool(const fs::path& dir, const std::vector<std::string>& args,
                        const run_options& options) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  const int stdout_fd = options.stdout_path.empty()
                            ? pipe_fds[1]
                            : open(options.stdout_path.c_str(), O_WRONLY | O_CLOEXEC);
  const pid_t child = fork();
  if (child == 0) exec_tool(dir, args, options, stdout_fd);
  close(pipe_fds[1]);
  if (stdout_fd != pipe_fds[1]) close(stdout_fd);
  running_tool tool{child, pipe_fds[0]};
  if (options.time_limit.count() > 0) {
    tool.deadline = std::chrono::steady_clock::now() + options.time_limit;
  }
  return tool;
}

run_result finish_tool(running_tool& tool) {
  run_result result;
  bool in_time = true;
  result.output = drain(static_cast<int>(tool.output), tool.deadline, in_time);
  close(static_cast<int>(tool.output));
  const auto pid = static_cast<pid_t>(tool.process);
  if (!in_time || !ends_by(pid, tool.deadline)) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void kill_tool(running_tool& tool) {
  kill(static_cast<pid_t>(tool.process), SIGKILL);
}
