#include "email_data.h"

void init_email_data(email_data& record) {
  record.server.fill(0);
  record.port = 0;
  record.user.fill(0);
  record.password.fill(0);
  record.limit = 0;
}
