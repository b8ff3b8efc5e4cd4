#include <windows.h>

#include "process.h"

// Windows hands out no C runtime descriptor in place of a closed standard one here (files
// are opened as handles), writes no core files and has no file-size signal.
bool prepare_process() {
  return true;
}

// A console, that is; the C library's test would take the NUL device for one too.
bool output_is_terminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
