// Any bytes as the text of a failed relay link (ssh's and the far side's
// error output). Nothing may crash, and the reason is always in words that
// name the machine, never the failure text itself (a changed host key's
// advice, already in words, is passed on whole).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host_client/remote.h"
#include "korvaled/relayer/link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto explained = korvaled::relayer::explain(host_client::client::ClientError::host(std::string(bytes)), "me@gpu:22",
                                                    "~/.korvale/bin/korvaled");
  if (explained.why.empty()) std::abort();
  // The reason names the machine, but for a changed host key's advice read
  // once already, which names the host as ssh named it and is passed on whole.
  const bool passed_on = explained.why.find(host_client::remote::kChangedKeyWords) != std::string::npos;
  if (explained.why.find("me@gpu:22") == std::string::npos && !passed_on) std::abort();
  return 0;
}
