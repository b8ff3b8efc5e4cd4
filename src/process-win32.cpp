#include "process.h"

// Windows hands out no C runtime descriptor in place of a closed standard one here (files
// are opened as handles), writes no core files and has no file-size signal.
bool prepare_process() {
  return true;
}
