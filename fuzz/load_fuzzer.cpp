// Any bytes as the accounts file: loading must not fault, what loaded must go through a
// store and a second load with the same values, and scrambling a stored record again must
// give the very bytes that restoring and scrambling it give, however broken it is.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "scrambling.h"
#include "scratch_folder.h"
#include "stored_list.h"

namespace {

const scratch_folder folder{"quorvexcfg-load"};
const std::string given = folder.path + "/given";
const std::string stored = folder.path + "/stored";

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(given, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<email_data> first;
  check(load_list(given.c_str(), first));
  check(first.size() == size / record_size + (size % record_size >= limit_offset ? 1 : 0));
  check(store_list(stored.c_str(), first));
  std::vector<email_data> second;
  check(load_list(stored.c_str(), second));
  check(second.size() == first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    check(field_text(second[i].server) == field_text(first[i].server));
    check(field_text(second[i].user) == field_text(first[i].user));
    check(second[i].port == first[i].port && second[i].limit == first[i].limit);
    // Only a stored user byte that restores to zero can leave a password that the scheme
    // cannot write back as it read.
    if (survives_scrambling(first[i])) {
      check(field_text(second[i].password) == field_text(first[i].password));
    }
  }
  std::vector<stored_record> records;
  check(load_stored(given.c_str(), records));
  const filler_bytes filler = draw_filler(static_cast<unsigned>(size));
  for (const stored_record& record : records) {
    stored_record quick = record;
    rescramble_record(quick, filler);
    check(quick == scramble_record(restore_record(record), filler));
  }
  return 0;
}
