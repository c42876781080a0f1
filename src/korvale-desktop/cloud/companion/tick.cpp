#include "korvale-desktop/cloud/companion/tick.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "diag/logging.h"
#include "platform/text/utf8.h"
#include "companion_client/p256.h"

namespace korvale_desktop::cloud::companion {
namespace {

using companion_client::RelayEvent;
using Clock = std::chrono::steady_clock;
constexpr auto kFetchEvery = std::chrono::seconds(60);
constexpr std::string_view kLog = "korvale_desktop::cloud::companion";

// One event of one pairing; true when the pairing's record changed.
bool take_event(Live& live, RelayEvent& event, std::vector<Command>& commands) {
  if (const auto* peers = std::get_if<RelayEvent::Peers>(&event.value)) {
    if (peers->companions != live.peers) {
      diag::debug(kLog, "companion devices online", {{"pairing", live.meta.id}, {"devices", peers->companions}});
    }
    if (peers->companions > live.peers) live.last_state.reset();  // a device joined: it gets it all
    live.peers = peers->companions;
    return false;
  }
  if (std::holds_alternative<RelayEvent::Closed>(event.value) ||
      std::holds_alternative<RelayEvent::Rejected>(event.value)) {
    live.peers = 0;
    live.last_state.reset();
    return false;
  }
  auto* received = std::get_if<RelayEvent::Message>(&event.value);
  if (received == nullptr) return false;
  companion_wire::Message& message = received->message;
  if (const auto* hello = message.get_if<companion_wire::Message::Hello>()) {
    live.last_state.reset();
    return remember_device(live.meta.devices, std::string(text::first_chars(hello->device, kMaxDeviceName)));
  }
  if (const auto* subscribe = message.get_if<companion_wire::Message::PushSubscribe>()) {
    if (subscribe->endpoint.size() <= 7 || !subscribe->endpoint.starts_with("https://")) return false;
    live.meta.push = companion_client::push::Subscription{subscribe->endpoint, subscribe->p256dh, subscribe->auth};
    return true;
  }
  if (message.get_if<companion_wire::Message::PushUnsubscribe>() != nullptr) {
    live.meta.push.reset();
    return true;
  }
  const auto* approve = message.get_if<companion_wire::Message::Approve>();
  const auto* deny = message.get_if<companion_wire::Message::Deny>();
  if (approve != nullptr || deny != nullptr) {
    const std::string& item = approve != nullptr ? approve->item : deny->item;
    std::optional<std::string> question = approve != nullptr ? approve->prompt : deny->prompt;
    if (!question) question = question_shown(live.shown, item, received->at_ms);
    commands.push_back({live.meta.id, std::move(message), live.meta.allow_prompts, std::move(question)});
  } else if (message.get_if<companion_wire::Message::Prompt>() != nullptr) {
    commands.push_back({live.meta.id, std::move(message), live.meta.allow_prompts});
  }
  return false;  // state and notice are the desktop's own kinds
}

template <typename T>
std::vector<T> take_all(std::mutex& mutex, std::vector<T>& list) {
  std::lock_guard lock(mutex);
  return std::exchange(list, {});
}

void send_states(Companion& c, const Snapshot& snapshot) {
  bool online = false;
  for (const Live& l : c.lives) online = online || l.peers > 0;
  if (!online) return;
  c.vapid_wanted = true;
  std::optional<std::string> push_key;
  if (c.vapid) push_key = c.vapid->public_key();
  for (Live& l : c.lives) {
    if (l.peers == 0) continue;
    companion_wire::Message state(companion_wire::Message::State{c.desktop, snapshot.needs_you, snapshot.agents,
                                                         l.meta.allow_prompts, snapshot.recent, push_key});
    std::string text = companion_wire::write_message(state);
    if (l.last_state == text) continue;
    l.client.send(std::move(state));
    l.last_state = std::move(text);
    remember_shown(l.shown, snapshot.needs_you, companion_client::now_ms());
  }
}

// What the device is told of a command dropped because the replay window
// that holds its frame could not be written.
std::string not_acted_on(const std::string& why) {
  return fmt::format("Not acted on: the desktop could not save companion.json ({}); try again once it can be written",
                     why);
}

}  // namespace

std::optional<std::string> question_shown(const std::deque<Shown>& shown, std::string_view item, uint64_t at_ms) {
  const auto after = std::ranges::upper_bound(shown, at_ms, {}, &Shown::sent_ms);
  if (after == shown.begin()) return std::nullopt;
  const Shown& last = *std::prev(after);
  const auto found = std::ranges::find(last.questions, item, [](const auto& q) { return std::string_view(q.first); });
  return found == last.questions.end() ? std::nullopt : found->second;
}

void remember_shown(std::deque<Shown>& shown, const std::vector<companion_wire::NeedsYou>& needs_you, uint64_t sent_ms) {
  Shown now{sent_ms, {}};
  for (const auto& n : needs_you) now.questions.emplace_back(n.item, n.prompt);
  if (!shown.empty() && shown.back().questions == now.questions) return;
  // A clock set back must not leave the list out of order.
  if (!shown.empty() && shown.back().sent_ms > sent_ms) shown.clear();
  shown.push_back(std::move(now));
  const uint64_t kept_from = sent_ms > companion_client::seal::kRememberMs ? sent_ms - companion_client::seal::kRememberMs : 0;
  while (shown.size() > kShownKept || (shown.size() > 1 && shown[1].sent_ms < kept_from)) shown.pop_front();
}

void fetch_when_due(const std::shared_ptr<Shared>& shared, Companion& c) {
  const bool want_vapid = !c.vapid && c.vapid_wanted;
  if (c.fetching) return;
  if (!want_vapid && c.pending.empty()) return;
  const Clock::time_point now = c.steady_now();
  const bool at_once = want_vapid && !c.vapid_tried;
  if (!at_once && c.next_fetch && now < *c.next_fetch) return;
  if (want_vapid) c.vapid_tried = true;
  c.fetching = true;
  c.next_fetch = now + kFetchEvery;
  std::vector<std::string> ids;
  for (const PairingMeta& m : c.pending) ids.push_back(m.id);
  // Held weakly: the companion joins the thread when it goes.
  auto started = c.threads.spawn("companion-keychain",
                                 [weak = std::weak_ptr(shared), store = c.store, ids = std::move(ids), want_vapid] {
                                   Fetched fetched = fetch_secrets(*store, ids, want_vapid);
                                   const auto held = weak.lock();
                                   if (!held) return;
                                   std::lock_guard lock(held->mutex);
                                   take_fetched(held->value, std::move(fetched));
                                 });
  if (!started) c.fetching = false;
}

std::vector<Command> tick(const std::shared_ptr<Shared>& shared, const Snapshot& snapshot) {
  std::lock_guard lock(shared->mutex);
  Companion& c = shared->value;
  std::vector<Command> commands;
  bool changed = false;
  for (auto& [id, event] : take_all(c.inbox->mutex, c.inbox->events)) {
    if (Live* live = c.live(id)) changed = take_event(*live, event, commands) || changed;
  }
  for (const std::string& endpoint : take_all(c.gone->mutex, c.gone->endpoints)) {
    for (Live& l : c.lives) {
      if (l.meta.push && l.meta.push->endpoint == endpoint) {
        l.meta.push.reset();
        changed = true;
      }
    }
  }
  // A device's approval, denial or prompt is acted on once: the replay
  // window that now holds its frame is on disk before the caller acts, so
  // a frame caught and sent again after a crash is refused. When it cannot
  // be written, nothing is acted on: the device may send it again, which
  // is safer than an answer that a replay could repeat. Each is handed back
  // refused, so that the device and the desk are told.
  if (changed || !commands.empty()) {
    if (auto failed = c.save(); failed && !commands.empty()) {
      diag::warn(kLog, "device commands not acted on: the replay window could not be saved",
                 {{"commands", commands.size()}});
      for (Command& command : commands) command.refused = not_acted_on(*failed);
    }
  }
  push_new_items(c, snapshot.needs_you);
  send_states(c, snapshot);
  fetch_when_due(shared, c);
  return commands;
}

void notify(Shared& shared, const std::string& pairing, std::string text) {
  std::lock_guard lock(shared.mutex);
  if (Live* live = shared.value.live(pairing)) live->client.send(companion_wire::Message::Notice{std::move(text)});
}

bool any_online(Shared& shared) {
  std::lock_guard lock(shared.mutex);
  return std::ranges::any_of(shared.value.lives, [](const Live& l) { return l.peers > 0; });
}

}  // namespace korvale_desktop::cloud::companion
