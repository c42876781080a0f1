// Any bytes as the first line a far proxy prints: the greeting reader never
// fails, a greeting it finds has a token without white space, and the text
// shown from any line keeps no token value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host_client/remote.h"
#include "host_client/remote_connect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace remote = host_client::remote;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto greeting = remote::parse_greeting(bytes)) {
    if (greeting->token.empty()) std::abort();
    for (char c : greeting->token) {
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') std::abort();
    }
  }
  const std::string shown = remote::redact_tokens(bytes);
  for (std::size_t at = shown.find("token="); at != std::string::npos; at = shown.find("token=", at + 1)) {
    const std::string_view after = std::string_view(shown).substr(at + 6);
    if (!after.empty() && !after.starts_with("…") && after.front() != ' ' && after.front() != '\n' &&
        after.front() != '\t' && after.front() != '\r' && after.front() != '\v' && after.front() != '\f') {
      std::abort();
    }
  }
  return 0;
}
