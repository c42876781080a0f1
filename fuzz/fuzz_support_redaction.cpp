// Any bytes as the support text's sources (a log line, a crash record):
// the redaction ends, and what it gives back never holds the home folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "diag/bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const diag::bundle::Redaction who{"/home/fuzzer", "fuzzer"};
  const std::string out = diag::bundle::redact(bytes, who);
  if (out.find("/home/fuzzer") != std::string::npos) std::abort();
  (void)diag::bundle::redact(bytes, {});
  return 0;
}
