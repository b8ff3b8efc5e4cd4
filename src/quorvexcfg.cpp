// The program: the process made safe, then one run of the command its arguments give.
#include <cstddef>
#include <cstdlib>
#include <span>

#include "commands.h"
#include "process.h"

int main(int argc, char** argv) {
  if (!prepare_process()) return EXIT_FAILURE;
  return run(std::span<char* const>(argv, static_cast<std::size_t>(argc > 0 ? argc : 0)));
}
