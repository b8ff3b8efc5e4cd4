// Why a run failed: a value that the layer that failed fills in where it fails, and that goes
// up to the command line, which tells it on standard error (diagnostic.h).
// (Not named reason.h: windows.h includes a system header of that name.)
#ifndef QUORVEXCFG_FAILURE_REASON_H
#define QUORVEXCFG_FAILURE_REASON_H

#include <string>
#include <string_view>

#include "system_message.h"

// What failed, and either the system's error for it or the tool's own words.
// "quorvexcfg: accounts: Permission denied" is {"accounts", {}, EACCES};
// "quorvexcfg: unknown command 'shwo'" is {{}, "unknown command 'shwo'"}.
struct reason {
  std::string subject;                // a file's or folder's name as the run calls it, or none
  std::string words;                  // the tool's own words, where there is no system error
  system_error_code system_error{0};  // the system's error, whose own words are told; 0 for none
};

// The reason for a call on subject that has just failed: the error the system gave it, taken
// before anything else can change it.
inline reason failed_call(std::string_view subject) {
  const system_error_code error = last_system_error();
  return {std::string(subject), {}, error};
}

// Sets why to that reason: false, for the caller to return.
inline bool failed(reason& why, std::string_view subject) {
  why = failed_call(subject);
  return false;
}

#endif
