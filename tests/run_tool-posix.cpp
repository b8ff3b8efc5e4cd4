// Runs the real binary in a child process with its own directory, stdout and limits.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace {

[[noreturn]] void exec_tool(const fs::path& dir, const std::vector<std::string>& args,
                            const run_options& options, int stdout_fd) {
  if (chdir(dir.c_str()) != 0) _exit(127);
  if (dup2(stdout_fd, STDOUT_FILENO) < 0) _exit(127);
  if (options.file_size_limit >= 0) {
    // Ignored, the signal lets the write fail with EFBIG instead of killing the run.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                       static_cast<rlim_t>(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  std::vector<std::string> words = options.wrapper;
  words.push_back(options.program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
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
  return {child, pipe_fds[0]};
}

run_result finish_tool(running_tool& tool) {
  run_result result;
  result.output = drain(static_cast<int>(tool.output));
  close(static_cast<int>(tool.output));
  int status = 0;
  while (waitpid(static_cast<pid_t>(tool.process), &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void kill_tool(running_tool& tool) {
  kill(static_cast<pid_t>(tool.process), SIGKILL);
}
