// One mailbox account in the clear; the fields are in the order of the stored record
// (stored_record.h).
#ifndef QUORVEXCFG_EMAIL_DATA_H
#define QUORVEXCFG_EMAIL_DATA_H

#include <cstdint>

#include "stored_record.h"

struct email_data {
  text_field server;
  std::int32_t port;
  text_field user;
  text_field password;
  std::int32_t limit;
};

void init_email_data(email_data& record);

#endif
