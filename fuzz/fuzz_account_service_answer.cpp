// Any byte sequence as an answer of the cloud service (the first byte picks
// the status): it reads as a JSON value or as one error with a text, for
// session and sign-in calls alike, and the sign-in start and profile
// readers take from it only what fits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/client.h"
#include "account/sign_in.h"
#include "platform/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr long kStatuses[] = {200, 201, 204, 299, 301, 400, 401, 403, 404, 409, 500, 502, 503, 599, 100, 0};
  account::HttpAnswer answer;
  answer.status = kStatuses[data[0] % (sizeof kStatuses / sizeof kStatuses[0])];
  answer.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!text::is_valid_utf8(answer.body)) answer.body.clear();
  for (const bool session : {true, false}) {
    auto value = account::Client::answer(answer, session);
    const bool success = answer.status >= 200 && answer.status <= 299;
    if (value && !success) std::abort();
    if (!value) {
      if (value.error().message().empty() && value.error().kind != account::AccountError::Kind::Service) std::abort();
      continue;
    }
    if (auto who = account::Who::from_answer(*value)) {
      if (who->email.empty() || text::trim(who->email) != who->email) std::abort();
      if (who->name && (who->name->empty() || text::trim(*who->name) != *who->name)) std::abort();
    }
  }
  return 0;
}
