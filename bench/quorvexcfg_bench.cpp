// Loading, storing, scrambling, restoring and listing, at 10, 1,000 and 100,000 records.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "email_data.h"
#include "listing.h"
#include "scrambling.h"
#include "stored_list.h"
#include "stored_record.h"

namespace {

namespace fs = std::filesystem;

// The texts are copied without a terminator or a length check, so each must fit its field; what
// follows the text stays as init_email_data left it, which is why that call comes first.
email_data account_of(const std::string& server, const std::string& user,
                      const std::string& password, std::int32_t limit) {
  email_data account;
  init_email_data(account);
  server.copy(account.server.data(), server.size());
  user.copy(account.user.data(), user.size());
  password.copy(account.password.data(), password.size());
  // look_for_account asks for this same port, so there the port alone never rules a record out.
  account.port = 110;
  account.limit = limit;
  return account;
}

// The same count gives the same list on every run. Record 250, for example, is
// host250.example.com, user250, password1979750, with limit 50, as the limit wraps at 100.
std::vector<email_data> make_list(std::int64_t count) {
  std::vector<email_data> list;
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    list.push_back(account_of("host" + std::to_string(i) + ".example.com",
                              "user" + std::to_string(i), "password" + std::to_string(i * 7919),
                              static_cast<std::int32_t>(i % 100)));
  }
  return list;
}

// Called after the timed loop, when the number of iterations is final: 50 iterations over 1,000
// records count as 50,000 items. Bytes are reckoned by the stored size of a record, even where no
// file is touched.
void count(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0) *
                          static_cast<std::int64_t>(record_size));
}

// A file of the list's records in a directory of its own.
struct bench_file {
  explicit bench_file(std::int64_t records) {
    // mkdtemp writes the name it chose over the X's in this very string, so dir is taken from it
    // only after the call.
    std::string name = (fs::temp_directory_path() / "quorvexcfg-bench-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    dir = name;
    path = (dir / "accounts").string();
    if (!store_list(path.c_str(), make_list(records))) std::abort();
  }
  ~bench_file() { fs::remove_all(dir); }
  fs::path dir;
  std::string path;
};

void load(benchmark::State& state) {
  const bench_file file(state.range(0));
  for (auto _ : state) {
    // A new vector each time, so its growth and release are part of what is timed.
    std::vector<email_data> list;
    benchmark::DoNotOptimize(load_list(file.path.c_str(), list));
    benchmark::DoNotOptimize(list.data());
  }
  count(state);
}

// Includes flushing the new file to disk, as every store does.
void store(benchmark::State& state) {
  // Starts as an empty list; each iteration after the first stores over what the one before it
  // left.
  const bench_file file(0);
  const std::vector<email_data> list = make_list(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(store_list(file.path.c_str(), list));
  count(state);
}

void scramble(benchmark::State& state) {
  const std::vector<email_data> plain = make_list(state.range(0));
  const filler_bytes filler = draw_filler(1);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<email_data> list = plain;
    state.ResumeTiming();
    for (email_data& account : list) obfuscate_data(account, filler);
    benchmark::DoNotOptimize(list.data());
  }
  count(state);
}

void restore(benchmark::State& state) {
  // Scrambled once, before the loop, so that only the way back is timed.
  std::vector<email_data> scrambled = make_list(state.range(0));
  const filler_bytes filler = draw_filler(1);
  for (email_data& account : scrambled) obfuscate_data(account, filler);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<email_data> list = scrambled;
    state.ResumeTiming();
    for (email_data& account : list) unobfuscate_data(account);
    benchmark::DoNotOptimize(list.data());
  }
  count(state);
}

// What add and remove do to every listed record: new filler, the stored text kept.
void rescramble(benchmark::State& state) {
  const filler_bytes filler = draw_filler(1);
  std::vector<stored_record> stored;
  for (const email_data& account : make_list(state.range(0))) {
    stored.push_back(scramble_record(account, filler));
  }
  for (auto _ : state) {
    // Needs no fresh copy: a rescrambled record is again a stored one, fit for the next iteration.
    for (stored_record& record : stored) rescramble_record(record, filler);
    benchmark::DoNotOptimize(stored.data());
  }
  count(state);
}

// What add and change ask of every listed record until the account is found, at its worst:
// every record has the port and the lengths of the names looked for, so that its names are
// restored and compared.
void look_for_account(benchmark::State& state) {
  const filler_bytes filler = draw_filler(1);
  std::vector<stored_record> stored;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    // Starting at 1000000 keeps every number at seven digits, up to 1099999 for 100,000 records,
    // so none equals the 9999999 looked for.
    const std::string number = std::to_string(1000000 + i);
    stored.push_back(scramble_record(
        account_of("host" + number + ".example.com", "user" + number, "password", 0), filler));
  }
  for (auto _ : state) {
    std::size_t found = 0;
    for (const stored_record& record : stored) {
      // Summed without stopping early, so the whole list is walked.
      found += is_same_account(record, "host9999999.example.com", 110, "user9999999");
    }
    benchmark::DoNotOptimize(found);
  }
  count(state);
}

void list_accounts(benchmark::State& state) {
  const bench_file file(state.range(0));
  std::vector<stored_record> stored;
  // Loaded once, outside the timing; a failed load must not pass for a quick listing of nothing.
  if (!load_stored(file.path.c_str(), stored)) std::abort();
  std::FILE* null = std::fopen(fs::exists("/dev/null") ? "/dev/null" : "NUL", "wb");
  for (auto _ : state) write_listing(stored, listing_form::as_stored, null);
  std::fclose(null);
  count(state);
}

BENCHMARK(load)->Arg(10)->Arg(1000)->Arg(100000);
// Shown in milliseconds, as each iteration waits for the disk.
BENCHMARK(store)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(scramble)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(restore)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(rescramble)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(look_for_account)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(list_accounts)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace

// Defines main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
