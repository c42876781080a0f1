#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "korvaled/bridges/bridges.h"
#include "korvaled/bridges/relaying/stored_plan.h"
#include "store/file_io.h"
#include "store/path_text.h"

namespace korvaled::bridges {

namespace {
constexpr std::string_view kPlanSuffix = ".relay.json";
}  // namespace

ports::PortResult<std::uint64_t> Bridges::set_plan(const hw::LayerKey& layer, host_wire::relay::RelayPlan plan) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  if (std::all_of(plan.desktop_id.begin(), plan.desktop_id.end(), blank)) {
    return std::unexpected(ports::invalid_request("a relay plan needs the desktop that pushed it"));
  }
  for (const auto& machine : plan.machines) {
    if (machine.topology.layer != layer) {
      return std::unexpected(
          ports::invalid_request(fmt::format("machine {}: its topology is of another canvas layer", machine.key)));
    }
  }
  const std::string endpoint = endpoint_of(layer);
  const auto path = store_file(setup_.state, layer.workspace, endpoint, kRelayFile);
  if (!path) return std::unexpected(ports::internal(std::string(kNoStateFolder)));

  std::lock_guard lock(plans_mutex_);
  const auto held = plans_.find(endpoint);
  std::uint64_t revision = std::max(plan.last_revision, held == plans_.end() ? 0 : held->second.plan.last_revision);
  for (const auto& machine : plan.machines) revision = std::max(revision, machine.topology.revision);
  plan.last_revision = revision;
  StoredPlan stored{layer, std::move(plan)};
  if (held != plans_.end() && held->second == stored) return revision;
  // Written readable by its owner only: the plan names the user's machines.
  if (auto written = write_json(*path, stored); !written) {
    return std::unexpected(ports::internal(written.error().text()));
  }
  plans_[endpoint] = std::move(stored);
  return revision;
}

std::vector<StoredPlan> Bridges::plans() {
  std::lock_guard lock(plans_mutex_);
  std::vector<StoredPlan> out;
  out.reserve(plans_.size());
  for (const auto& [name, plan] : plans_) out.push_back(plan);
  return out;
}

void Bridges::load_plans() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator workspaces(setup_.state / "workspaces", ec);
  if (ec) return;
  for (const auto& workspace : workspaces) {
    fs::directory_iterator files(workspace.path() / "bridge", ec);
    if (ec) {
      ec.clear();
      continue;
    }
    for (const auto& file : files) {
      const std::string name = store::display(file.path().filename());
      if (!name.ends_with(kPlanSuffix)) continue;
      auto plan = read_json<StoredPlan>(file.path());
      if (!plan) continue;
      const std::string stem = name.substr(0, name.size() - kPlanSuffix.size());
      // A plan file copied under another layer's name is never attached to it.
      if (stem != endpoint_of(plan->layer)) continue;
      if (auto bytes = store::read_file(file.path()); bytes && *bytes) unattended_only_when_given(**bytes, plan->plan);
      plans_[stem] = std::move(*plan);
    }
  }
}

void unattended_only_when_given(std::string_view stored, host_wire::relay::RelayPlan& plan) {
  const auto doc = nlohmann::json::parse(stored, nullptr, false);
  if (!doc.is_object() || !doc.contains("plan") || !doc["plan"].is_object()) return;
  const auto& machines = doc["plan"].value("machines", nlohmann::json::array());
  if (!machines.is_array()) return;
  for (std::size_t i = 0; i < machines.size() && i < plan.machines.size(); ++i) {
    if (machines[i].is_object() && !machines[i].contains("unattended")) plan.machines[i].unattended = false;
  }
}

}  // namespace korvaled::bridges
