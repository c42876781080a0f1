/*
 * Builds the census rows on demand from state that all copies of an AgentCounter share. entries
 * copies the hub list, prunes the remembered machines, turns each hub's marked and listed
 * terminals into rows, appends the remembered rows and drops repeats. The setters each change one
 * guarded field and do nothing else, so their effect shows in the next call to entries or persist.
 * The fields are read one after another, not as one snapshot, so a setter on another thread may
 * take effect halfway through a call.
 */
#include "korvale-desktop/crew/census/counter.h"

#include <algorithm>
#include <charconv>

#include "host_wire/bridge.h"
#include "platform/sys/time.h"

namespace korvale_desktop::crew::census {

namespace {

// A live host: the hub's key and the epoch its listing carries.
struct Live {
  std::string key;
  std::uint64_t epoch = 0;
};

}  // namespace

// An id that does not parse as a layer prefix counts as the base, and so does one that names the
// layer "base" outright.
bool off_base(std::string_view canvas) {
  const auto peer = host_wire::bridge::parse_layer_prefix(canvas);
  return peer && peer->layer.layer != "base";
}

namespace {

// Names the service, not the hub, so the same service reached under two keys gives equal sources
// and its rows can merge. Epoch 77 gives "daemon:77"; the key stands in while the listing has no
// epoch.
std::string source_of(const machines::terminal_hub::Listing& listing, const std::string& key) {
  return listing.host_epoch ? "daemon:" + std::to_string(*listing.host_epoch) : key;
}

// One agent terminal a hub knows of: marked by this desktop (with its
// start) or listed by the host.
struct Running {
  std::string peer;
  std::string agent;
  std::optional<std::uint64_t> started_ms;
};

// Marked agents come before listed ones, and a terminal that is both appears twice. entries relies
// on this order to keep the row that has the start time.
std::vector<Running> running_on(const Entry& entry, const machines::terminal_hub::Listing& listing,
                                const std::map<std::pair<std::string, std::string>, Found>& found) {
  std::vector<Running> out;
  for (auto& marked : entry.hub.marked_agents()) {
    out.push_back({std::move(marked.peer_id), std::move(marked.agent), marked.launched_at_ms});
  }
  const std::string& desktop = entry.hub.desktop_id();
  for (const auto& terminal : listing.terminals) {
    // Where the host reports agents, the documents are not consulted at all. Otherwise the preset
    // found by the last pass decides, and neither the desktop nor a shell preset excludes a
    // terminal.
    if (listing.agents_reported) {
      if (terminal.agent && *terminal.agent != "shell" && terminal.desktop == desktop) {
        out.push_back({terminal.peer_id, *terminal.agent, std::nullopt});
      }
    } else if (auto it = found.find({entry.key, terminal.peer_id}); it != found.end() && it->second.agent) {
      out.push_back({terminal.peer_id, *it->second.agent, std::nullopt});
    }
  }
  return out;
}

// The remembered machines' agents as rows "as last seen".
std::vector<Counted> remembered_rows(const census::HostMap& hosts) {
  std::vector<Counted> rows;
  for (const auto& [key, host] : hosts) {
    const std::string label = host.target.label();
    for (const auto& agent : host.agents) {
      // The source has the same form as in source_of, so a live row with the same epoch and peer
      // counts as the same agent and replaces this one.
      rows.push_back(Counted{.started_ms = std::nullopt,
                             .place = place::Machine{label},
                             .source = "daemon:" + std::to_string(host.host_epoch),
                             .peer = agent.peer,
                             .label = label,
                             .agent = agent.agent,
                             .canvas = agent.canvas,
                             .title = agent.title,
                             .remembered = true});
    }
  }
  return rows;
}

}  // namespace

// For "w:c@review:12" this is "w:c@review", and a peer without a colon is returned whole. The
// result points into the argument, so it must not outlive that string.
std::string_view canvas_of(std::string_view peer) {
  const size_t colon = peer.rfind(':');
  return colon == std::string_view::npos ? peer : peer.substr(0, colon);
}

std::optional<std::uint64_t> node_of(std::string_view peer) {
  const size_t colon = peer.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view digits = peer.substr(colon + 1);
  // std::from_chars accepts no plus sign, so one is skipped by hand. A second one would stay and
  // make the parse fail.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // An overflow is reported as an error, but "7x" parses as 7 without one. Only the check that the
  // end was reached rejects it.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

void AgentCounter::add(std::string key, std::string label, Terminals hub, HostCalls calls) const {
  // The search and the insertion share one lock, so two threads adding the same hub cannot both
  // find it missing.
  shared_->hubs.with([&](std::vector<Entry>& hubs) {
    const bool listed = std::ranges::any_of(hubs, [&](const Entry& e) { return e.hub.id() == hub.id(); });
    if (!listed) hubs.push_back(Entry{std::move(key), std::move(label), std::move(hub), std::move(calls)});
  });
}

void AgentCounter::remove(const Terminals& hub) const {
  // Only the hub entry goes. Its target and what was remembered or found under its key stay.
  shared_->hubs.with([&](std::vector<Entry>& hubs) {
    std::erase_if(hubs, [&](const Entry& e) { return e.hub.id() == hub.id(); });
  });
}

std::vector<Entry> AgentCounter::hubs() const { return shared_->hubs.copy(); }

void AgentCounter::set_canvases(std::shared_ptr<const Canvases> canvases) const {
  // A null pointer is allowed: entries then leaves each canvas empty.
  shared_->canvases.set(std::move(canvases));
}

void AgentCounter::set_in_use(std::set<std::string> machines) const { shared_->in_use.set(std::move(machines)); }

void AgentCounter::set_target(std::string key, census::Target target) const {
  // Having a target is what makes persist write a hub's agents. A later target for the same key
  // replaces the earlier one.
  shared_->targets.with([&](auto& targets) { targets.insert_or_assign(std::move(key), std::move(target)); });
}

void AgentCounter::needed_the_user(std::string machine) const {
  shared_->needed_the_user.with([&](auto& machines) { machines.insert(std::move(machine)); });
}

void AgentCounter::set_state_folder(std::optional<std::filesystem::path> folder) const {
  shared_->state_folder.set(std::move(folder));
}

census::HostMap AgentCounter::remembered() const { return shared_->remembered.copy(); }

void AgentCounter::set_remembered(census::HostMap hosts) const { shared_->remembered.set(std::move(hosts)); }

std::vector<Counted> AgentCounter::entries() const {
  const std::vector<Entry> hubs = shared_->hubs.copy();
  const std::uint64_t now = sys::now_ms();

  // Remembered machines go when stale or when their hub reports again.
  std::vector<Live> live;
  // Hubs are asked before the remembered map is locked. One that is not connected, or has no epoch
  // yet, does not count as live, so its machine's memory stays.
  for (const Entry& entry : hubs) {
    if (!entry.hub.state().connected()) continue;
    if (auto epoch = entry.hub.listed().host_epoch) live.push_back({entry.key, *epoch});
  }
  std::vector<Counted> as_last_seen = shared_->remembered.with([&](census::HostMap& hosts) {
    std::erase_if(hosts, [&](const auto& kv) {
      const auto& [key, host] = kv;
      // A seen_at ahead of the clock gives age 0; a plain unsigned subtraction would wrap to a
      // huge age and drop the machine.
      const std::uint64_t age = now > host.seen_at ? now - host.seen_at : 0;
      // Either match is enough: the key may come back with a different epoch, and the same epoch
      // may be reached under a different key.
      return age > census::kMaxAgeMs ||
             std::ranges::any_of(live, [&](const Live& l) { return l.key == key || l.epoch == host.host_epoch; });
    });
    return remembered_rows(hosts);
  });

  // The copied pointer keeps the canvases alive for the whole loop, even if another thread
  // replaces them meanwhile.
  const auto canvases = shared_->canvases.copy();
  const auto found = shared_->found.copy();

  std::vector<Counted> rows;
  for (const Entry& entry : hubs) {
    // The connection state is not checked here, so whatever listing a disconnected hub still holds
    // gives rows too.
    const machines::terminal_hub::Listing listing = entry.hub.listed();
    const std::string source = source_of(listing, entry.key);
    const bool remote = entry.hub.is_remote();
    for (auto& agent : running_on(entry, listing, found)) {
      const auto f = found.find({entry.key, agent.peer});
      std::optional<std::string> canvas;
      // Before a pass has looked at the terminal, the registry's name is taken as it is.
      // Afterwards the name is used only if the terminal was found on the canvas.
      if (canvases && (f == found.end() || f->second.on_canvas)) canvas = canvases->name(canvas_of(agent.peer));
      std::optional<std::string> title = f == found.end() ? std::nullopt : f->second.title;
      std::optional<std::string> layer;
      if (off_base(canvas_of(agent.peer))) {
        layer = f != found.end() && f->second.layer ? *f->second.layer : std::string();
      }
      // Remote is tested first, so a remote agent is placed on its machine even when its canvas
      // has a name. The name is copied here because canvas is moved into the row below.
      Place where = remote   ? Place(place::Machine{entry.label})
                    : canvas ? Place(place::Canvas{*canvas})
                             : Place(place::Nowhere{});
      rows.push_back(Counted{.started_ms = agent.started_ms,
                             .place = std::move(where),
                             .source = source,
                             .peer = std::move(agent.peer),
                             .label = entry.label,
                             .agent = std::move(agent.agent),
                             .canvas = std::move(canvas),
                             .title = std::move(title),
                             .remembered = false,
                             .layer = std::move(layer)});
    }
  }

  // One row per (source, peer): the first wins, so a marked agent (with its
  // start) beats the same terminal listed, and a live row a remembered one.
  rows.insert(rows.end(), std::make_move_iterator(as_last_seen.begin()), std::make_move_iterator(as_last_seen.end()));
  // A terminal "w:c:1" both marked and listed on epoch 77 yields the pair ("daemon:77", "w:c:1")
  // twice, and the second insert fails, which removes the listed row.
  std::set<std::pair<std::string, std::string>> seen;
  std::erase_if(rows, [&](const Counted& row) { return !seen.insert({row.source, row.peer}).second; });
  return rows;
}

}  // namespace korvale_desktop::crew::census
