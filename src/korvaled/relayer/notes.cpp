/*
 * Passes on to a layer's bridge why a machine's items wait, and audits refusals. A refusal from
 * judge is noted at once, while an accepted machine keeps its earlier note until tell sets or
 * clears it from the link's slot. Both record in noted_ what they set, which take_back relies on
 * to clear only notes that stand.
 */
#include "korvaled/relayer/notes.h"

#include "korvaled/relayer/link.h"

namespace korvaled::relayer {

namespace hr = host_wire::relay;

Notes::Notes(entitlement::managed::Loaded managed, std::shared_ptr<LayerBridges> bridges, AuditSink audits)
    : eligibility_(std::move(managed)), bridges_(std::move(bridges)), audits_(std::move(audits)) {}

std::optional<std::string> Notes::judge(const hb::LayerKey& layer, const std::string& endpoint,
                                        const hr::PlannedMachine& machine, const std::optional<hb::Topology>& topology,
                                        std::uint64_t last_revision, bool attended) {
  const auto why = eligibility_.judge(endpoint, machine, topology, last_revision, attended);
  journal(endpoint, machine, why);
  if (why) {
    // Its agents' senders hear why its tasks do not cross.
    noted_.insert({endpoint, machine.key});
    bridges_->set_machine_note(layer, machine.key, why);
  }
  return why;
}

void Notes::take_back(const hb::LayerKey& layer, const std::string& endpoint, const std::string& machine) {
  if (noted_.erase({endpoint, machine}) > 0) bridges_->set_machine_note(layer, machine, std::nullopt);
}

void Notes::tell(const hb::LayerKey& layer, const std::string& endpoint, std::span<const Planned> planned) {
  for (const auto& entry : planned) {
    // Stays empty for a slot that is neither down nor waking, so the call below clears the
    // machine's note.
    std::optional<std::string> note;
    if (const auto* d = std::get_if<slot::Down>(&entry.slot->state)) note = d->why;
    // A try under way leaves the reason of the one before standing.
    if (const auto* w = std::get_if<slot::Waking>(&entry.slot->state)) note = w->why;
    if (note) {
      noted_.insert({endpoint, entry.machine->key});
    } else {
      noted_.erase({endpoint, entry.machine->key});
    }
    bridges_->set_machine_note(layer, entry.machine->key, note);
  }
}

void Notes::journal(const std::string& endpoint, const hr::PlannedMachine& machine,
                    const std::optional<std::string>& why) {
  // A machine seen first starts with an empty verdict, so its first refusal is audited. Acceptance
  // is stored too: refused, refused, accepted, then refused for the same reason makes two records.
  auto& entry = verdicts_[{endpoint, machine.key}];
  if (why && entry != why) {
    audits_.record(audit::Action::remote_host_refused(display_name(machine.target), *why));
  }
  entry = why;
}

}  // namespace korvaled::relayer
