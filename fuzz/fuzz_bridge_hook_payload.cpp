// Any byte sequence as the JSON an agent's hook posts. Nothing may crash,
// and a refusal, when one comes, names one of the wired agents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_core/subagents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string> names = {"Reviewer", "Test Writer", "Codex 2", "\xc3\x89quipe", "a", ""};
  if (auto refusal = bridge_core::subagents::refusal(payload, names)) {
    bool named = false;
    for (const auto& n : names) named = named || (!n.empty() && refusal->starts_with(n + " is another agent"));
    if (!named) std::abort();
  }
  return 0;
}
