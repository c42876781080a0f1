// Any bytes as the desktop's "usage-sessions.json", the account each agent
// session was launched on. The reader never fails hard: it gives the
// sessions or says the text does not read. What it gives, written and read
// back, is the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "korvale-desktop/statistics/worker/session_accounts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace worker = korvale_desktop::statistics::worker;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto got = worker::read_session_accounts(bytes);
  if (!got) return 0;
  for (const auto& [key, told] : *got) {
    if (key.second.empty()) std::abort();
  }
  auto again = worker::read_session_accounts(worker::session_accounts_text(*got));
  if (!again || *again != *got) std::abort();
  return 0;
}
