#include "korvaled/relayer/relayer.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>
#include <thread>

#include "bridge_net/endpoint_name.h"
#include "diag/logging.h"
#include "entitlement/effective.h"
#include "korvaled/relayer/relay_ports.h"
#include "platform/sys/thread.h"

namespace korvaled::relayer {

namespace hr = host_wire::relay;

namespace {

constexpr std::string_view kTarget = "korvaled::relayer";

}  // namespace

bool on_canvas(const hb::Topology& topology, const std::string& machine) {
  return std::any_of(topology.agents.begin(), topology.agents.end(),
                     [&](const hb::AgentPeer& agent) { return agent.host == machine; });
}

bool Relayer::SyncedLess::operator()(const std::pair<LinkKey, std::string>& a,
                                     const std::pair<LinkKey, std::string>& b) const {
  if (LinkKeyLess{}(a.first, b.first)) return true;
  if (LinkKeyLess{}(b.first, a.first)) return false;
  return a.second < b.second;
}

Relayer::Relayer(Deps deps, entitlement::managed::Loaded managed, Clock::time_point mono, WallClock::time_point wall)
    : deps_(std::move(deps)),
      reach_(deps_.reach ? deps_.reach : std::make_shared<Reach>([wake = deps_.wake] {
        if (wake) wake->ring();
      })),
      managed_(std::move(managed)),
      started_(mono),
      last_wall_(wall),
      last_mono_(mono) {
  entitlement::Effective rules;
  rules.managed = managed_.policy;
  forbids_raw_input_ = rules.forbids_raw_input();
}

const Link* Relayer::link(const LinkKey& key) const {
  const auto it = links_.find(key);
  return it == links_.end() ? nullptr : &it->second;
}

std::optional<std::string> Relayer::reason(const hr::PlannedMachine& machine,
                                           const std::optional<hb::Topology>& topology, std::uint64_t last_revision,
                                           bool had_agents, bool attended) const {
  const std::string name = display_name(machine.target);
  if (managed_.problem) return fmt::format("{} can't be relayed: {}", name, *managed_.problem);
  if (const auto* paused = std::get_if<hr::readiness::Paused>(&machine.state)) return paused->why;
  if (const auto* broken = std::get_if<hr::readiness::Broken>(&machine.state)) return broken->why;
  entitlement::Effective rules;
  rules.managed = managed_.policy;
  if (auto refused = rules.check_attach_host(policy_host(machine.target))) return refused;
  if (!machine.unattended && !attended) {
    return fmt::format("Relaying while Korvale is closed is off for {}", machine.key);
  }
  if (auto command = transport_with(machine.target, std::nullopt); !command) return command.error();
  if (topology && on_canvas(*topology, machine.key)) return std::nullopt;
  if (had_agents && (!topology || topology->revision > last_revision)) {
    return fmt::format("{} is not on this canvas any more", machine.key);
  }
  return fmt::format("no agents on {} yet", machine.key);
}

void Relayer::journal(const std::string& endpoint, const hr::PlannedMachine& machine,
                      const std::optional<std::string>& why) {
  auto& entry = verdicts_[{endpoint, machine.key}];
  if (why && entry != why) {
    record(audit::Action::remote_host_refused(display_name(machine.target), *why));
  }
  entry = why;
}

void Relayer::record(audit::Action action) {
  if (deps_.audits && deps_.audits->send(action)) return;
  deps_.bridges->record(action);
}

std::uint64_t Relayer::relay_clock(Clock::time_point now) const {
  if (now <= started_) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_).count();
  if (ms < 0) return 0;
  const auto elapsed = static_cast<std::uint64_t>(ms);
  const std::uint64_t scale = std::max<std::uint32_t>(deps_.clock_scale, 1);
  if (elapsed > std::numeric_limits<std::uint64_t>::max() / scale) return std::numeric_limits<std::uint64_t>::max();
  return elapsed * scale;
}

void Relayer::tick(Clock::time_point mono, WallClock::time_point wall) {
  const auto wall_gap = wall > last_wall_ ? wall - last_wall_ : WallClock::duration::zero();
  const auto mono_gap = mono > last_mono_ ? mono - last_mono_ : Clock::duration::zero();
  if (std::chrono::duration_cast<std::chrono::nanoseconds>(wall_gap) >
      std::chrono::duration_cast<std::chrono::nanoseconds>(mono_gap) + kSleepGap) {
    diag::info(kTarget, "woke from sleep: reconnecting every machine");
    links_.clear();
    closed_at_.clear();
    synced_.clear();
    backoffs_.clear();
    reach_->try_all_now(mono);
  }
  last_wall_ = wall;
  last_mono_ = mono;

  for (const Plan& stored : deps_.bridges->plans()) {
    const std::string endpoint = bridge_net::endpoint_name(stored.layer.workspace, stored.layer.canvas, stored.layer.layer);
    const std::optional<hb::Topology> topology = deps_.bridges->stored_topology(stored.layer);
    const bool attended = deps_.attendance && deps_.attendance->attended(stored.layer);
    std::vector<const hr::PlannedMachine*> eligible;
    for (const auto& machine : stored.plan.machines) {
      const std::pair<std::string, std::string> seen{endpoint, machine.key};
      if (topology && on_canvas(*topology, machine.key)) had_agents_.insert(seen);
      const auto why = reason(machine, topology, stored.plan.last_revision, had_agents_.contains(seen), attended);
      journal(endpoint, machine, why);
      if (!why) {
        eligible.push_back(&machine);
        continue;
      }
      // Its agents' senders hear why its tasks do not cross.
      noted_.insert(seen);
      deps_.bridges->set_machine_note(stored.layer, machine.key, why);
    }
    if (eligible.empty()) continue;
    if (auto held = deps_.leases->service_pass(endpoint, mono)) {
      pass(stored.layer, endpoint, stored.plan.desktop_id, eligible, mono);
    } else {
      for (const auto* machine : eligible) {
        if (noted_.erase({endpoint, machine->key}) > 0) {
          deps_.bridges->set_machine_note(stored.layer, machine->key, std::nullopt);
        }
      }
      keep_links(stored.plan.desktop_id, eligible);
    }
  }

  settle_idle(mono);
}

void Relayer::keep_links(const std::string& desktop_id, const std::vector<const hr::PlannedMachine*>& machines) {
  for (const auto* machine : machines) {
    if (const auto it = links_.find(LinkKey{desktop_id, machine->target}); it != links_.end())
      it->second.relayed = true;
  }
}

void Relayer::settle_idle(Clock::time_point mono) {
  for (auto it = links_.begin(); it != links_.end();) {
    Link& link = it->second;
    const bool relayed = std::exchange(link.relayed, false);
    const void* session = nullptr;
    bool ended = false;
    {
      std::lock_guard lock(link.slot->mutex);
      if (auto* up = std::get_if<slot::Up>(&link.slot->state)) {
        session = up->session.get();
        // Reaped as soon as it ended: its ssh waits as a zombie for no idle
        // time.
        ended = up->session->transport.wait_closed(std::chrono::milliseconds(0));
      }
    }
    const std::string name = display_name(it->first.target);
    if (ended && !relayed) {
      // Its far side let go, and no plan relays with its machine now (it
      // was detached, say): nothing is left to keep.
      diag::info(kTarget, "closed the link: its connection ended", {{"machine", name}});
      closed_at_.erase(it->first);
      std::erase_if(synced_, [&](const auto& e) { return e.first.first == it->first; });
      it = links_.erase(it);
      continue;
    }
    if (!link.standing_by && mono - link.last_used < link.stays) {
      ++it;
      continue;
    }
    const bool up = session != nullptr;
    const FarWord& word = *link.word;
    if (word.listened) {
      mute_.erase(it->first);
    } else if (up) {
      mute_.insert(it->first);
    }
    if (relayed && up && word.listening) {
      // Not before a pass has read what this connection's far side holds:
      // items kept there while it was away are told of by no word.
      if (link.looked_at == session) {
        if (!link.standing_by) {
          diag::info(kTarget, "link idle: standing by for the far side's word",
                     {{"machine", name},
                      {"idle_s", std::to_string(std::chrono::ceil<std::chrono::seconds>(link.stays).count())}});
        }
        link.standing_by = true;
      }
      ++it;
      continue;
    }
    // Lost, or not connected yet, while the far side's agents may send a
    // task: it goes on trying (the passes wake it) until it is back.
    if (relayed && !mute_.contains(it->first)) {
      ++it;
      continue;
    }
    if (up) {
      diag::info(kTarget, "closed the link: nothing relayed through it",
                 {{"machine", name},
                  {"idle_s", std::to_string(std::chrono::ceil<std::chrono::seconds>(mono - link.last_used).count())}});
    }
    // A link the service still relays with, but whose far side cannot tell
    // of its items, is looked in on later; one it no longer relays with
    // opens at once when it relays with it again.
    if (relayed) {
      closed_at_[it->first] = mono;
    } else {
      closed_at_.erase(it->first);
    }
    std::erase_if(synced_, [&](const auto& e) { return e.first.first == it->first; });
    it = links_.erase(it);
  }
}

void Relayer::pass(const hb::LayerKey& layer, const std::string& endpoint, const std::string& desktop_id,
                   const std::vector<const hr::PlannedMachine*>& machines, Clock::time_point now) {
  struct Planned {
    const hr::PlannedMachine* machine;
    LinkKey key;
    std::shared_ptr<SharedSlot> slot;
  };
  int waking = 0;
  for (const auto& [key, link] : links_) {
    std::lock_guard lock(link.slot->mutex);
    if (std::holds_alternative<slot::Waking>(link.slot->state)) ++waking;
  }
  // What the machines have to carry: this machine's items for them, and
  // answers still to come from them.
  std::set<std::string> wanted = deps_.bridges->awaited(layer);
  if (auto items = deps_.bridges->outbox(layer)) {
    for (const auto& item : *items) wanted.insert(item.to_host);
  }
  std::vector<Planned> planned;
  for (const auto* machine : machines) {
    LinkKey key{desktop_id, machine->target};
    const bool needed = wanted.contains(machine->key);
    auto it = links_.find(key);
    if (it == links_.end()) {
      // Closed for carrying nothing: opened for an item, or for a short look
      // at what the far side holds once in a while (and at the first pass).
      const auto closed = closed_at_.find(key);
      if (!needed && closed != closed_at_.end() && now - closed->second < kLookInEvery) continue;
      if (closed != closed_at_.end()) closed_at_.erase(closed);
      it = links_.try_emplace(key).first;
      it->second.last_used = now;
      it->second.stays = needed ? deps_.idle_after : look_in_stays();
    } else {
      Link& known = it->second;
      const bool told = known.word->told.exchange(false);
      const bool ended = known.word->ended.exchange(false);
      if (known.standing_by) {
        // Asked nothing until there is something to carry; a connection
        // that ended is looked at, so that it is opened again.
        known.relayed = true;
        if (!needed && !told && !ended) continue;
        known.standing_by = false;
        known.last_used = now;
        known.stays = needed || told ? deps_.idle_after : look_in_stays();
        diag::info(kTarget, "link woken", {{"machine", display_name(key.target)},
                                            {"for", needed ? "an item here" : told ? "the far side's word" : "its end"}});
      } else if (needed || told) {
        known.last_used = now;
        known.stays = deps_.idle_after;
      }
    }
    Link& link = it->second;
    link.relayed = true;
    const bool was_waking = [&] {
      std::lock_guard lock(link.slot->mutex);
      return std::holds_alternative<slot::Waking>(link.slot->state);
    }();
    link.wake(key, waking, now, deps_.offers.get(), deps_.connect, deps_.threads ? *deps_.threads : own_threads_,
              deps_.wake, deps_.attendance ? deps_.attendance->generation() : 0, reach_);
    {
      std::lock_guard lock(link.slot->mutex);
      // A link woken for an earlier machine of this pass is counted once.
      if (std::holds_alternative<slot::Waking>(link.slot->state) && !was_waking) ++waking;
    }
    planned.push_back({machine, std::move(key), link.slot});
  }

  // Machines that share a target share its slot: each slot is locked once.
  std::vector<SharedSlot*> unique;
  for (const auto& entry : planned) {
    if (std::find(unique.begin(), unique.end(), entry.slot.get()) == unique.end()) unique.push_back(entry.slot.get());
  }
  std::vector<std::unique_lock<std::mutex>> locks;
  locks.reserve(unique.size());
  for (SharedSlot* s : unique) locks.emplace_back(s->mutex);

  std::vector<std::pair<LinkKey, std::string>> failed;
  for (const auto& entry : planned) {
    std::optional<std::string> note;
    if (const auto* d = std::get_if<slot::Down>(&entry.slot->state)) note = d->why;
    // A try under way leaves the reason of the one before standing.
    if (const auto* w = std::get_if<slot::Waking>(&entry.slot->state)) note = w->why;
    if (note) {
      noted_.insert({endpoint, entry.machine->key});
    } else {
      noted_.erase({endpoint, entry.machine->key});
    }
    deps_.bridges->set_machine_note(layer, entry.machine->key, note);
  }

  struct Carrier {
    std::string machine;
    LinkKey key;
    LinkPort port;
  };
  std::vector<Carrier> link_ports;
  for (const auto& entry : planned) {
    const auto* up = std::get_if<slot::Up>(&entry.slot->state);
    if (up == nullptr) continue;
    // One link port per target: a second machine on the same link is the
    // same far bridge, reached once.
    const bool seen = std::any_of(planned.begin(), planned.end(), [&](const Planned& other) {
      return &other != &entry && &other < &entry && other.slot == entry.slot;
    });
    if (seen) continue;
    const auto synced_key = std::make_pair(entry.key, endpoint);
    const auto delivered = synced_.find(synced_key);
    bool usable = delivered != synced_.end() && delivered->second == entry.machine->topology.revision;
    if (!usable) {
      hb::Topology topology = entry.machine->topology;
      // The organisation's rule reaches the far bridge with the topology.
      topology.forbid_raw_input = topology.forbid_raw_input || forbids_raw_input_;
      auto sent = up->session->client->bridge_sync(std::move(topology));
      // A far bridge that holds a newer canvas than this plan refuses it as
      // a conflict: its own copy stands, and the pass asks it as it is.
      const bool newer_there = !sent && sent.error().host_error() &&
                               sent.error().host_error()->code == host_wire::ErrorCode::Conflict;
      if (sent || newer_there) {
        synced_[synced_key] = entry.machine->topology.revision;
        usable = true;
      } else {
        failed.emplace_back(entry.key, sent.error().text());
      }
    }
    if (usable) {
      link_ports.push_back({entry.machine->key, entry.key, LinkPort(layer, up->session->client)});
      if (const auto link = links_.find(entry.key); link != links_.end()) link->second.looked_at = up->session.get();
    }
  }

  if (!link_ports.empty()) {
    LocalPort local(layer, endpoint, *deps_.bridges, *deps_.leases);
    std::vector<relay::PortEntry> port_list;
    port_list.push_back({std::nullopt, &local});
    for (auto& carrier : link_ports) port_list.push_back({carrier.machine, &carrier.port});
    // Stamped by the desktop that attends the layer, unstamped for one
    // that syncs no git, and as not synced while nobody attends it.
    NotSynced not_synced;
    relay::NoStamp plain;
    std::optional<DeskStamps> desk;
    relay::Stamper* stamper = &not_synced;
    if (const auto attended = deps_.attendance ? deps_.attendance->attended(layer) : std::nullopt) {
      if (attended->stamps) {
        stamper = &desk.emplace(*deps_.attendance, layer, unanswered_[endpoint]);
      } else {
        stamper = &plain;
      }
    }
    const relay::Pass report = relay::relay_once_stamped(port_list, backoffs_[endpoint], *stamper, relay_clock(now));
    for (const auto& crossed : report.crossed) {
      record(audit::Action::cross_host_task(
          fmt::format("{}:{}", layer.workspace, layer.canvas), crossed.id, crossed.from.value_or("local"),
          crossed.to.value_or("local"), crossed.kind == relay::CrossedKind::Result, std::string("service")));
    }
    for (const auto& problem : report.problems) {
      if (!problem.host) continue;
      const auto it = std::find_if(planned.begin(), planned.end(),
                                   [&](const Planned& entry) { return entry.machine->key == *problem.host; });
      if (it != planned.end()) failed.emplace_back(it->key, problem.message);
    }
    if (report.elsewhere != 0) {
      diag::debug(kTarget, "items left for the home that sent their tasks", {{"items", std::to_string(report.elsewhere)}});
    }
    if (report.failed != 0) std::erase_if(synced_, [&](const auto& e) { return e.first.second == endpoint; });
    for (const auto& carrier : link_ports) {
      if (!carrier.port.carried()) continue;
      if (const auto link = links_.find(carrier.key); link != links_.end()) {
        link->second.last_used = now;
        link->second.stays = deps_.idle_after;
      }
    }
  }
  locks.clear();

  for (const auto& [key, why] : failed) {
    const auto it = links_.find(key);
    if (it != links_.end()) {
      std::lock_guard lock(it->second.slot->mutex);
      if (const auto* up = std::get_if<slot::Up>(&it->second.slot->state)) {
        diag::info(kTarget, "lost the link", {{"machine", display_name(key.target)}, {"why", why}});
        it->second.slot->state = lost(*up, why, key, *reach_, Clock::now());
      }
    }
    std::erase_if(synced_, [&](const auto& e) { return e.first.first == key; });
  }
}

std::expected<void, sys::Error> start(Deps deps) {
  sys::ThreadSet* threads = deps.threads;
  if (threads == nullptr) {
    return std::unexpected(sys::Error::invalid_input("the relayer was given no threads to run in"));
  }
  const int stop_fd = threads->stop_fd();
  // The records a pass made are written here, its disk waits off the pass.
  auto audits = std::make_shared<sys::Channel<audit::Action>>();
  deps.audits = audits;
  auto writing = threads->spawn("korvaled-relay-audit", [audits, bridges = deps.bridges] {
    while (auto action = audits->recv()) bridges->record(*action);
  });
  if (!writing) {
    return std::unexpected(sys::Error::with_detail(writing.error().code(),
                                                   "could not start the relayer's audit thread: " + writing.error().text()));
  }
  auto started = threads->spawn("korvaled-relayer", [deps = std::move(deps), stop_fd, audits]() mutable {
    const std::shared_ptr<Wake> wake = deps.wake;
    Relayer relayer(std::move(deps), entitlement::managed::load(), Clock::now(), WallClock::now());
    for (;;) {
      const bool stopped =
          wake ? wake->wait(stop_fd, kTickEvery) == Wake::End::Stopped : sys::stop_within(stop_fd, kTickEvery);
      if (stopped) break;
      relayer.tick(Clock::now(), WallClock::now());
    }
    // What the passes recorded is written before the writer ends.
    audits->close();
  });
  if (!started) {
    audits->close();
    return std::unexpected(sys::Error::with_detail(started.error().code(),
                                                   "could not start the relayer thread: " + started.error().text()));
  }
  return {};
}

}  // namespace korvaled::relayer
