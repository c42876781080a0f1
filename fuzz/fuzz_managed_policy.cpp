// Any bytes as the managed policy file: reading never fails (an unusable
// file gives the closed policy and a problem), a policy that reads is
// written back to text that reads as the same policy, and a target is kept
// only when it is usable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "entitlement/managed/loaded.h"

namespace managed = entitlement::managed;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const managed::Loaded loaded = managed::parse(bytes, "/etc/korvale/managed-policy.json");
  if (!loaded.policy || !loaded.path) std::abort();
  if (loaded.problem && !(*loaded.policy == managed::closed_policy())) std::abort();
  if (loaded.audit_export && (loaded.audit_export_ignored || !managed::AuditExport::usable(*loaded.audit_export))) {
    std::abort();
  }

  const auto policy = entitlement::read_policy(bytes);
  if (policy) {
    const auto back = entitlement::read_policy(json::write(*policy));
    if (!back || !(*back == *policy)) std::abort();
  }
  return 0;
}
