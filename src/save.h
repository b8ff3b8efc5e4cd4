// Replacing a file so that no crash or failure can leave it half written.
#ifndef QUORVEXCFG_SAVE_H
#define QUORVEXCFG_SAVE_H

#include <string_view>

// Puts bytes in place of the file at path (or of the file a symbolic link there names):
// written to a new file beside it, flushed to disk, then renamed over it. A new file is
// readable and writable by its owner only; an existing one keeps its permission bits.
// Returns false when any step fails; the old file is then as it was.
bool replace_file(const char* path, std::string_view bytes);

#endif
