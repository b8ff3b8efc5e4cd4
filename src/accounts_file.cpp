// What every system's accounts file does alike: opening it again, and starting a change over
// on a list that another program put in place meanwhile.
#include "accounts_file.h"

#include <utility>

open_result reopen_accounts(accounts_file& file) {
  const opening how = file.opened;
  std::string name = std::move(file.name);
  file = accounts_file{};
  if (std::chrono::steady_clock::now() >= how.time.deadline) {
    file.why = {std::move(name), busy_words(kept_replaced, how.time.patience)};
    return open_result::busy;
  }
  return open_accounts_within(how.path, how.lock, how.time, file);
}

replace_result replace_accounts(accounts_file& file, const list_writer& write) {
  for (;;) {
    {
      replacement out;
      const bool begun = begin_replacement(file, out);
      const list_written written = write(out, begun);
      if (written == list_written::abandoned) return replace_result::abandoned;
      if (written == list_written::whole && finish_replacement(file, out)) {
        return replace_result::replaced;
      }
      if (!out.replaced_meanwhile) {
        file.why = std::move(out.why);
        return replace_result::unwritable;
      }
    }
    switch (reopen_accounts(file)) {
      case open_result::opened:
        break;
      case open_result::missing:
        // Opened only where it existed, it holds no lock now, and there is nothing to change.
        if (file.opened.lock == write_lock::if_file_exists) return replace_result::gone;
        break;
      case open_result::refused:
        return replace_result::unreadable;
      case open_result::busy:
        return replace_result::busy;
      case open_result::unlockable:
        return replace_result::unwritable;
    }
  }
}
