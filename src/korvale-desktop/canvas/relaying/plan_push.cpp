// The home host's relay plan of the layer on show: which attached machines
// take part and how the host reaches them, so that it relays between them
// on its own. Sent again only when the plan changed or the host may have
// lost it (a reconnection, a plan it did not keep); one plan without
// machines follows the removal of the last one.
#include "korvale-desktop/canvas/relaying/plan_push.h"

#include <algorithm>

#include "app_core/bridge/relay_plan.h"
#include "diag/logging.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/machines/machine_assess.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/machines/terminal_hub/relay_call.h"

namespace korvale_desktop::canvas::relaying {

namespace readiness = host_wire::relay::readiness;

host_wire::relay::MachineReadiness readiness_of(const attach::MachineState& state) {
  if (const auto* refused = std::get_if<attach::state::Refused>(&state)) return readiness::Paused{refused->reason};
  if (const auto* invalid = std::get_if<attach::state::Invalid>(&state)) return readiness::Broken{invalid->message};
  return readiness::Ready{};
}

void Relaying::set_relay_off(std::vector<std::string> keys) { relay_off_ = std::move(keys); }

void Relaying::push_plan() {
  const machines::terminal_hub::HostCalls& home = deps_.home_calls;
  const auto& layer = deps_.layer;
  if (plan_reply_) {
    sys::RecvStatus status = sys::RecvStatus::Ok;
    auto answer = plan_reply_->wait_for(std::chrono::milliseconds(0), &status);
    if (!answer && status == sys::RecvStatus::Timeout) return;
    if (!answer) {
      pushed_plan_.reset();
    } else if (!*answer) {
      diag::debug("canvas", "relay plan not kept", {{"error", answer->error()}});
      pushed_plan_.reset();
    } else {
      if (const auto* stored = std::get_if<machines::terminal_hub::relay_reply::Stored>(&**answer);
          stored && stored->revision) {
        plan_revision_ = std::max(plan_revision_, *stored->revision);
      }
      // The host took a plan without machines: nothing more to tell it.
      if (pushed_plan_ && pushed_plan_->machines.empty()) plan_had_machines_ = false;
    }
    plan_reply_.reset();
  }

  const bool connected = home.state().connected();
  // A host that may have restarted gets the plan again.
  if (connected && !home_was_connected_) pushed_plan_.reset();
  home_was_connected_ = connected;
  if (!connected || layer.workspace.empty() || deps_.session.read_only || home.read_only()) return;
  if (document().hosts.empty() && !plan_had_machines_) return;

  const auto facts = app_core::relay_plan::machine_facts(
      document().hosts,
      [&](std::string_view key) -> std::optional<app_core::relay_plan::KnownMachine> {
        const auto& slots = deps_.machines.slots();
        const auto slot = slots.find(std::string(key));
        if (slot == slots.end()) return std::nullopt;
        auto target = slot->second.target;
        // The host reaches the machine where its hub installed the server:
        // the default server path only names this build's, not a program there.
        const auto provisioned = slot->second.hub ? slot->second.hub->provisioned_target() : std::nullopt;
        const auto& hosts = document().hosts;
        const auto binding = std::ranges::find(hosts, key, &model::HostBinding::key);
        if (provisioned && binding != hosts.end()) target = attach::plan_target(*binding, *provisioned);
        return app_core::relay_plan::KnownMachine{std::move(target), readiness_of(slot->second.state)};
      },
      relay_off_);
  auto plan = app_core::relay_plan::build(document(), layer, facts, home.desktop_id(), plan_revision_,
                                          deps_.forbids_raw_input());
  if (pushed_plan_ == plan) return;
  if (!plan.machines.empty()) plan_had_machines_ = true;
  pushed_plan_ = plan;
  plan_reply_ = std::make_unique<sys::OneShot<machines::terminal_hub::Outcome<machines::terminal_hub::RelayReply>>>(
      home.relay(machines::terminal_hub::relay_call::Plan{layer, std::move(plan)}));
}

}  // namespace korvale_desktop::canvas::relaying
