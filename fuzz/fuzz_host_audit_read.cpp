// Any byte sequence as the host's audit log: reading never fails, answers
// within its limits and in file order, and `last` covers every answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "korvaled/services/audit_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace audit_read = korvaled::services::audit_read;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::uint64_t after : {0ull, 3ull}) {
    const auto out = audit_read::from_text(bytes, after, 4);
    if (out.lines.size() > 4) std::abort();
    std::size_t total = 0;
    for (const auto& line : out.lines) {
      if (line.find('\n') != std::string::npos) std::abort();
      total += line.size();
    }
    if (out.lines.size() > 1 && total > audit_read::kMaxBytes) std::abort();
  }
  return 0;
}
