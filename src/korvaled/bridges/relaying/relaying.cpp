#include <fmt/format.h>

#include "bridge_core/federation.h"
#include "host_client/link_words.h"
#include "korvaled/bridges/bridges.h"
#include "platform/errors/try.h"

namespace korvaled::bridges {

namespace {

constexpr auto kRelayWindow = std::chrono::seconds(5);
// Items that wait this long with no carrier come for them: their senders
// hear why.
constexpr auto kUncollected = std::chrono::seconds(3);

// What the bridge server's save said, in words only: taken as the writer's I/O.
std::expected<void, Error> saved(std::expected<void, std::string> settled) {
  if (!settled) return std::unexpected(Error::io(std::move(settled.error())));
  return {};
}

}  // namespace

std::expected<std::vector<hw::OutboxItem>, Error> Bridges::outbox(const hw::LayerKey& layer) {
  auto handles = TRY(layer_handles(layer));
  {
    std::lock_guard lock(polls_mutex_);
    polls_[endpoint_of(layer)] = Clock::now();
  }
  auto locked = handles.shared->lock();
  locked.bridge().set_relaying(true);
  return locked.bridge().outbox();
}

std::expected<hw::ForwardOutcome, Error> Bridges::forward(const hw::LayerKey& layer, const std::string& from_host,
                                                          const hw::OutboxItem& item) {
  auto handles = TRY(layer_handles(layer));
  // "accepted" is answered only once the item is on disk here: the sending
  // machine drops it then.
  return handles.shared->forward(from_host, item);
}

std::expected<void, Error> Bridges::forward_ack(const hw::LayerKey& layer, const std::string& id) {
  auto handles = TRY(layer_handles(layer));
  return saved(handles.shared->forward_ack(id));
}

std::expected<void, Error> Bridges::forward_reject(const hw::LayerKey& layer, const std::string& id,
                                                   const std::string& reason) {
  auto handles = TRY(layer_handles(layer));
  return saved(handles.shared->forward_reject(id, reason));
}

std::set<std::string> Bridges::awaited(const hw::LayerKey& layer) {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard lock(bridges_mutex_);
    auto found = bridges_.find(endpoint_of(layer));
    if (found == bridges_.end()) return {};
    shared = found->second.shared();
  }
  auto locked = shared->lock();
  const auto& tasks = locked.bridge().tasks();
  std::set<std::string> machines;
  for (const auto& record : tasks.records) {
    if (record.forwarded_to && !record.result && tasks.current(record)) machines.insert(*record.forwarded_to);
  }
  return machines;
}

std::vector<hw::QueuedTask> Bridges::queued(const hw::LayerKey& layer) {
  std::lock_guard lock(bridges_mutex_);
  auto found = bridges_.find(endpoint_of(layer));
  if (found == bridges_.end()) return {};
  auto locked = found->second.shared()->lock();
  return locked.bridge().queued();
}

void Bridges::tick() {
  std::vector<std::pair<std::string, Handles>> snapshot;
  {
    std::lock_guard lock(bridges_mutex_);
    for (auto& [name, layer] : bridges_) snapshot.emplace_back(name, Handles{layer.shared(), layer.writer});
  }
  std::map<std::string, Clock::time_point> polls;
  {
    std::lock_guard lock(polls_mutex_);
    polls = polls_;
  }
  const auto now = Clock::now();
  for (auto& [name, handles] : snapshot) {
    auto mark = polls.find(name);
    const bool relaying = mark != polls.end() && (mark->second >= now || now - mark->second < kRelayWindow);
    const bool collected = mark != polls.end() && (mark->second >= now || now - mark->second < kUncollected);
    std::set<std::string> waiting;
    hw::LayerKey layer;
    {
      auto locked = handles.shared->lock();
      locked.bridge().set_relaying(relaying);
      layer = locked.bridge().topology().layer;
      for (const auto& item : locked.bridge().outbox()) waiting.insert(item.to_host);
    }
    if (!layer.workspace.empty()) see_uncollected(layer, waiting, collected, now);
    handles.shared->tick();
  }
  tell_due_notes(now);
}

void Bridges::see_uncollected(const hw::LayerKey& layer, const std::set<std::string>& waiting, bool collected,
                              Clock::time_point now) {
  std::lock_guard lock(notes_mutex_);
  std::vector<NoteKey> changed;
  // Machines whose items left: nothing waits for them any more.
  for (auto it = waiting_since_.begin(); it != waiting_since_.end();) {
    if (it->first.first == layer && !waiting.contains(it->first.second)) {
      if (seen_notes_.erase(it->first) > 0) changed.push_back(it->first);
      it = waiting_since_.erase(it);
    } else {
      ++it;
    }
  }
  // Nobody came for them: from here the machine can't be reached, or
  // another desktop took this one over and relays nothing for it.
  const bool taken = driven_elsewhere_ && driven_elsewhere_();
  for (const auto& machine : waiting) {
    const NoteKey key{layer, machine};
    const auto since = waiting_since_.try_emplace(key, now).first->second;
    const bool unseen = !collected && now - since >= kUncollected;
    const auto had = seen_notes_.find(key);
    if (unseen) {
      const std::string label = bridge_core::federation::machine_label(machine);
      std::string why = taken ? host_client::taken_over_here(label).why : host_client::unreachable_words(label).why;
      if (had == seen_notes_.end() || had->second != why) {
        seen_notes_.insert_or_assign(key, std::move(why));
        changed.push_back(key);
      }
    } else if (had != seen_notes_.end()) {
      seen_notes_.erase(had);
      changed.push_back(key);
    }
  }
  for (const auto& key : changed) show_note(key);
}

void Bridges::record(const audit::Action& action) {
  services_->audit->record(action, wall_ms(), "audit record not written");
}

void Bridges::complete_intent(const std::string& id, host_wire::canvas::IntentOutcome outcome) {
  auto endpoint = services_->intents->take(id);
  if (!endpoint) return;
  std::lock_guard lock(bridges_mutex_);
  auto found = bridges_.find(*endpoint);
  if (found == bridges_.end()) return;
  auto locked = found->second.shared()->lock();
  locked.bridge().complete_intent(id, std::move(outcome));
  (void)locked.settle();
}

void Bridges::set_machine_note(const hw::LayerKey& layer, const std::string& machine, std::optional<std::string> note) {
  std::lock_guard lock(notes_mutex_);
  const NoteKey key{layer, machine};
  if (note) {
    relayer_notes_.insert_or_assign(key, std::move(*note));
  } else {
    relayer_notes_.erase(key);
  }
  show_note(key);
}

void Bridges::note_from(std::uint64_t connection, const hw::LayerKey& layer, const std::string& machine,
                        std::optional<std::string> note) {
  std::lock_guard lock(notes_mutex_);
  const NoteKey key{layer, machine};
  auto& noted = notes_from_[connection];
  if (note) {
    noted.insert_or_assign(key, std::move(*note));
  } else {
    noted.erase(key);
  }
  if (noted.empty()) notes_from_.erase(connection);
  show_note(key);
}

void Bridges::release_notes(std::uint64_t connection) {
  std::lock_guard lock(notes_mutex_);
  const auto found = notes_from_.find(connection);
  if (found == notes_from_.end()) return;
  const auto noted = std::move(found->second);
  notes_from_.erase(found);
  for (const auto& [key, note] : noted) show_note(key);
}

void Bridges::show_note(const NoteKey& key) {
  // The service's own reasons first; a desktop's word is read into the
  // service's words, never told as that desktop put it.
  std::optional<std::string> note;
  if (const auto it = relayer_notes_.find(key); it != relayer_notes_.end()) note = it->second;
  if (!note) {
    if (const auto it = seen_notes_.find(key); it != seen_notes_.end()) note = it->second;
  }
  if (!note) {
    for (const auto& [connection, noted] : notes_from_) {
      if (const auto it = noted.find(key); it != noted.end()) {
        note = host_client::link_words(it->second, bridge_core::federation::machine_label(key.second)).why;
      }
    }
  }
  if (auto told = told_.want(key, std::move(note), Clock::now())) tell_bridge(key, std::move(*told));
}

void Bridges::tell_due_notes(Clock::time_point now) {
  std::lock_guard lock(notes_mutex_);
  for (auto& [key, note] : told_.due(now)) tell_bridge(key, std::move(note));
}

void Bridges::tell_bridge(const NoteKey& key, std::optional<std::string> note) {
  std::shared_ptr<Shared> shared;
  {
    std::lock_guard lock(bridges_mutex_);
    auto found = bridges_.find(endpoint_of(key.first));
    if (found == bridges_.end()) return;
    shared = found->second.shared();
  }
  auto locked = shared->lock();
  locked.bridge().set_machine_note(key.second, std::move(note));
}

void Bridges::set_driven_elsewhere(std::function<bool()> driven) {
  std::lock_guard lock(notes_mutex_);
  driven_elsewhere_ = std::move(driven);
}

}  // namespace korvaled::bridges
