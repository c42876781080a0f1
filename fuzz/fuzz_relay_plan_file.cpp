// Any bytes as a layer's stored relay plan. Nothing may crash; a file that
// reads keeps its machines, and a missing unattended choice only ever turns
// a machine's unattended relaying off.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "korvaled/bridges/bridges.h"
#include "korvaled/bridges/relaying/stored_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto stored = json::read<korvaled::bridges::StoredPlan>(bytes);
  host_wire::relay::RelayPlan plan = stored ? stored->plan : host_wire::relay::RelayPlan{};
  const host_wire::relay::RelayPlan before = plan;
  korvaled::bridges::unattended_only_when_given(bytes, plan);
  if (plan.machines.size() != before.machines.size()) std::abort();
  for (size_t i = 0; i < plan.machines.size(); ++i) {
    if (plan.machines[i].unattended && !before.machines[i].unattended) std::abort();
    auto same = plan.machines[i];
    same.unattended = before.machines[i].unattended;
    if (!(same == before.machines[i])) std::abort();
  }
  return 0;
}
