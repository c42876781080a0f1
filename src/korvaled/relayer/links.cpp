#include "korvaled/relayer/links.h"

#include <utility>

#include "diag/logging.h"

namespace korvaled::relayer {

namespace {

constexpr std::string_view kTarget = "korvaled::relayer";

bool is_waking(const Link& link) {
  std::lock_guard lock(link.slot->mutex);
  return std::holds_alternative<slot::Waking>(link.slot->state);
}

}  // namespace

Links::Links(Deps deps) : deps_(std::move(deps)) {
  if (!deps_.reach) {
    deps_.reach = std::make_shared<Reach>([wake = deps_.wake] {
      if (wake) wake->ring();
    });
  }
}

int Links::waking() const {
  int waking = 0;
  for (const auto& [key, link] : links_) {
    if (is_waking(link)) ++waking;
  }
  return waking;
}

std::vector<Planned> Links::open(const std::string& desktop_id,
                                 std::span<const host_wire::relay::PlannedMachine* const> machines,
                                 const std::set<std::string>& wanted, int waking, Clock::time_point now) {
  std::vector<Planned> planned;
  for (const auto* machine : machines) {
    LinkKey key{desktop_id, machine->target};
    Link* link = due(key, wanted.contains(machine->key), now);
    if (link == nullptr) continue;
    link->relayed = true;
    const bool was_waking = is_waking(*link);
    link->wake(key, waking, now, deps_.offers.get(), deps_.connect, deps_.threads ? *deps_.threads : own_threads_,
               deps_.wake, deps_.attendance ? deps_.attendance->generation() : 0, deps_.reach);
    // A link woken for an earlier machine of this pass is counted once.
    if (is_waking(*link) && !was_waking) ++waking;
    planned.push_back({machine, std::move(key), link->slot});
  }
  return planned;
}

Link* Links::due(const LinkKey& key, bool needed, Clock::time_point now) {
  auto it = links_.find(key);
  if (it == links_.end()) {
    // Closed for carrying nothing: opened for an item, or for a short look
    // at what the far side holds once in a while (and at the first pass).
    const auto closed = closed_at_.find(key);
    if (!needed && closed != closed_at_.end() && now - closed->second < kLookInEvery) return nullptr;
    if (closed != closed_at_.end()) closed_at_.erase(closed);
    it = links_.try_emplace(key).first;
    it->second.last_used = now;
    it->second.stays = needed ? deps_.idle_after : look_in_stays();
    return &it->second;
  }
  Link& known = it->second;
  const bool told = known.word->told.exchange(false);
  const bool ended = known.word->ended.exchange(false);
  if (known.standing_by) {
    // Asked nothing until there is something to carry; a connection
    // that ended is looked at, so that it is opened again.
    known.relayed = true;
    if (!needed && !told && !ended) return nullptr;
    known.standing_by = false;
    known.last_used = now;
    known.stays = needed || told ? deps_.idle_after : look_in_stays();
    diag::info(kTarget, "link woken", {{"machine", display_name(key.target)},
                                        {"for", needed ? "an item here" : told ? "the far side's word" : "its end"}});
  } else if (needed || told) {
    known.last_used = now;
    known.stays = deps_.idle_after;
  }
  return &known;
}

void Links::keep(const std::string& desktop_id, std::span<const host_wire::relay::PlannedMachine* const> machines) {
  for (const auto* machine : machines) {
    if (const auto it = links_.find(LinkKey{desktop_id, machine->target}); it != links_.end())
      it->second.relayed = true;
  }
}

void Links::looked_at(const LinkKey& key, const void* session) {
  if (const auto link = links_.find(key); link != links_.end()) link->second.looked_at = session;
}

void Links::carried(const LinkKey& key, Clock::time_point now) {
  if (const auto link = links_.find(key); link != links_.end()) {
    link->second.last_used = now;
    link->second.stays = deps_.idle_after;
  }
}

void Links::lose(const LinkKey& key, const std::string& why) {
  const auto it = links_.find(key);
  if (it == links_.end()) return;
  std::lock_guard lock(it->second.slot->mutex);
  if (const auto* up = std::get_if<slot::Up>(&it->second.slot->state)) {
    diag::info(kTarget, "lost the link", {{"machine", display_name(key.target)}, {"why", why}});
    it->second.slot->state = lost(*up, why, key, *deps_.reach, Clock::now());
  }
}

std::vector<LinkKey> Links::settle(Clock::time_point mono) {
  std::vector<LinkKey> closed;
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
      closed.push_back(it->first);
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
    closed.push_back(it->first);
    it = links_.erase(it);
  }
  return closed;
}

void Links::drop_all() {
  links_.clear();
  closed_at_.clear();
}

void Links::try_all_now(Clock::time_point now) { deps_.reach->try_all_now(now); }

const Link* Links::find(const LinkKey& key) const {
  const auto it = links_.find(key);
  return it == links_.end() ? nullptr : &it->second;
}

}  // namespace korvaled::relayer
