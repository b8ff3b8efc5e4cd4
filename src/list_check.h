// What `check` finds in a stored list, a record at a time, as the companion mail filter will
// meet it: the decisions alone, so that each finding is tested apart from any file.
#ifndef QUORVEXCFG_LIST_CHECK_H
#define QUORVEXCFG_LIST_CHECK_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stored_record.h"

// What is wrong with one record on its own, a line each without the record's number: a
// field without a terminator and how it is read, a number or name that add warns about, a
// password whose user is empty, a name with bytes that are no text.
// is_text says whether a name is text in the system's character set (is_system_text).
using text_test = bool (*)(std::string_view name);
std::vector<std::string> record_findings(const stored_record& record, text_test is_text);

// What is wrong with the file's length: a trailing fragment, how long it is and how it is
// read; none where the file is whole records.
std::optional<std::string> fragment_finding(std::uint64_t file_size);

// The check of a whole list as its records come.
struct list_check {
  explicit list_check(text_test test) : is_text(test) {}
  text_test is_text;
  std::uint64_t records = 0;
  std::vector<std::string> findings;  // lines, in the order of the records
  // An account as add tells accounts apart (server and user folded to lower case, port),
  // and each spelling of it met so far with the number of its first record.
  struct spelling {
    std::string server;
    std::string user;
    std::uint64_t record;
  };
  std::unordered_map<std::string, std::vector<spelling>> accounts;
};

// Takes the next record of the list: its own findings, and the one that says it is an account
// listed before, byte for byte or but for case.
void check_record(list_check& check, const stored_record& record);

// What check prints for a list of file_size bytes whose records it has taken: the number of
// records, then each finding, or that nothing is wrong.
std::string check_report(const list_check& check, std::uint64_t file_size);

// Whether the report finds something wrong.
bool found_something(const list_check& check, std::uint64_t file_size);

#endif
