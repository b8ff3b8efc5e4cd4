// What the process sets up for itself before it opens any file.
#ifndef QUORVEXCFG_PROCESS_H
#define QUORVEXCFG_PROCESS_H

// False when the process cannot be made safe to go on.
bool prepare_process();

// Whether standard output is a terminal, which takes some bytes for commands.
bool output_is_terminal();

#endif
