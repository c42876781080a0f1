#include "korvale-desktop/cloud/companion/tick.h"

#include <algorithm>

#include "companion_client/p256.h"
#include "diag/logging.h"
#include "korvale-desktop/cloud/companion/not_acted_on.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::cloud::companion {
namespace {

using companion_client::CloudRelayEvent;
using Clock = std::chrono::steady_clock;
constexpr auto kFetchEvery = std::chrono::seconds(60);
constexpr std::string_view kLog = "korvale_desktop::cloud::companion";

using companion_wire::Kind;

// What a device's message does to its pairing: the pairing's record
// changed, or a command for the canvas.
struct Taken {
  bool changed = false;
  bool command = false;
};

// A device's hello right after it joined is that join's own: the state
// the join brings, or brought, is all it needs. Any other is a page opened
// anew on a device that stayed on the channel: it gets it all.
void greeted(Live& live) {
  if (live.joined_unsent > 0) {
    --live.joined_unsent;
  } else if (live.joined_sent > 0) {
    --live.joined_sent;
  } else {
    live.last_state.reset();
  }
}

Taken take_hello(Live& live, companion_wire::Message& message) {
  const auto& hello = std::get<companion_wire::Message::Hello>(message.value);
  greeted(live);
  return {.changed = remember_device(live.meta.devices, std::string(text::first_chars(hello.device, kMaxDeviceName)))};
}

Taken take_subscribe(Live& live, companion_wire::Message& message) {
  const auto& subscribe = std::get<companion_wire::Message::PushSubscribe>(message.value);
  if (subscribe.endpoint.size() <= 7 || !subscribe.endpoint.starts_with("https://")) return {};
  live.meta.push = companion_client::push::Subscription{subscribe.endpoint, subscribe.p256dh, subscribe.auth};
  return {.changed = true};
}

Taken take_unsubscribe(Live& live, companion_wire::Message&) {
  live.meta.push.reset();
  return {.changed = true};
}

// How each kind a device says of its pairing changes the pairing's record.
struct PairingRow {
  Kind kind;
  Taken (*take)(Live&, companion_wire::Message&);
};
constexpr PairingRow kPairingRows[] = {
    {.kind = Kind::Hello, .take = take_hello},
    {.kind = Kind::PushSubscribe, .take = take_subscribe},
    {.kind = Kind::PushUnsubscribe, .take = take_unsubscribe},
};
constexpr bool every_pairing_kind_taken() {
  for (const auto& row : companion_wire::kKindRows) {
    if (row.use != companion_wire::Use::Pairing) continue;
    if (std::ranges::count(kPairingRows, row.kind, &PairingRow::kind) != 1) return false;
  }
  return true;
}
static_assert(every_pairing_kind_taken());

// Commands are handed on; the desktop's own kinds, state and notice, do
// nothing.
Taken take_message(Live& live, companion_wire::Message& message) {
  switch (companion_wire::row_of(message).use) {
    case companion_wire::Use::FromDesktop:
      return {};
    case companion_wire::Use::Command:
      return {.command = true};
    case companion_wire::Use::Pairing:
      break;
  }
  const auto row = std::ranges::find(kPairingRows, companion_wire::kind_of(message), &PairingRow::kind);
  return row->take(live, message);
}

// A frame the replay window refused: the device that sent it is told why.
// An approve, deny or prompt is told each time, so that a person whose tap
// did nothing always hears so; a frame that came again whole (a relay's
// doing, not the device's) only if it asked something, and like every
// other refusal once each kRefusalToldEvery per kind, so that a relay
// sending old frames again by the thousand makes no more words than that.
void take_refused(Live& live, CloudRelayEvent::Refused& refused, Clock::time_point now,
                  std::vector<Command>& commands) {
  const bool asked = companion_wire::row_of(refused.message).use == companion_wire::Use::Command;
  const bool again = refused.error.kind() == companion_client::seal::SealError::Kind::Replayed;
  if (again && !asked) return;
  auto& told = live.refusal_told_at;
  std::erase_if(told, [&](const auto& entry) { return now - entry.second >= kRefusalToldEvery; });
  const auto key = std::pair(refused.sender.value_or(""), static_cast<uint8_t>(refused.error.kind()));
  if (!told.emplace(key, now).second && (again || !asked)) return;
  commands.push_back({.pairing = live.meta.id,
                      .message = std::unexpected(
                          Refusal{Refusal::Kind::NotTaken, not_taken(refused.error, refused.at_ms, refused.received_ms,
                                                                     refused.message, refused.sender.has_value())}),
                      .allow_prompts = live.meta.allow_prompts,
                      .sender = refused.sender});
}

// One event of one pairing; true when the pairing's record changed.
bool take_event(Live& live, CloudRelayEvent& event, Clock::time_point now, std::vector<Command>& commands) {
  if (const auto* peers = std::get_if<CloudRelayEvent::Peers>(&event.value)) {
    if (peers->companions != live.peers) {
      diag::debug(kLog, "companion devices online", {{"pairing", live.meta.id}, {"devices", peers->companions}});
    }
    if (peers->companions > live.peers) {
      live.last_state.reset();  // a device joined: it gets it all
      live.joined_unsent += peers->companions - live.peers;
    }
    live.peers = peers->companions;
    // Whoever left may have been one of them.
    live.joined_unsent = std::min(live.joined_unsent, live.peers);
    live.joined_sent = std::min(live.joined_sent, live.peers - live.joined_unsent);
    return false;
  }
  if (std::holds_alternative<CloudRelayEvent::Closed>(event.value) ||
      std::holds_alternative<CloudRelayEvent::Rejected>(event.value)) {
    live.peers = 0;
    live.last_state.reset();
    live.joined_unsent = live.joined_sent = 0;
    return false;
  }
  if (auto* refused = std::get_if<CloudRelayEvent::Refused>(&event.value)) {
    take_refused(live, *refused, now, commands);
    return false;
  }
  auto* received = std::get_if<CloudRelayEvent::Message>(&event.value);
  if (received == nullptr) return false;
  const Taken taken = take_message(live, received->message);
  if (taken.command) {
    commands.push_back({live.meta.id, std::move(received->message), live.meta.allow_prompts, received->sender});
  }
  return taken.changed;
}

template <typename T>
std::vector<T> take_all(std::mutex& mutex, std::vector<T>& list) {
  std::lock_guard lock(mutex);
  return std::exchange(list, {});
}

void send_states(Companion& c, const Snapshot& snapshot, Clock::time_point now) {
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
    // Held back, it goes at a later tick, as it stands then.
    if (l.state_sent_at && now - *l.state_sent_at < kStateEvery) continue;
    l.client.send(std::move(state));
    l.last_state = std::move(text);
    l.state_sent_at = now;
    l.joined_sent = std::min(l.joined_sent + l.joined_unsent, l.peers);
    l.joined_unsent = 0;
  }
}

}  // namespace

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
  const Clock::time_point now = c.steady_now();
  for (auto& [id, event] : take_all(c.inbox->mutex, c.inbox->events)) {
    if (Live* live = c.live(id)) changed = take_event(*live, event, now, commands) || changed;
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
  const bool acting = std::ranges::any_of(commands, [](const Command& command) { return command.message.has_value(); });
  if (changed || acting) {
    if (auto failed = c.save(); failed && acting) {
      diag::warn(kLog, "device commands not acted on: the replay window could not be saved",
                 {{"commands", commands.size()}});
      for (Command& command : commands) {
        if (command.message) command.message = std::unexpected(Refusal{Refusal::Kind::NotSaved, not_saved(*failed)});
      }
    }
  }
  push_new_items(c, snapshot.needs_you);
  send_states(c, snapshot, now);
  fetch_when_due(shared, c);
  return commands;
}

void wake_with(Shared& shared, std::function<void()> wake) {
  std::shared_ptr<Inbox> inbox;
  {
    std::lock_guard lock(shared.mutex);
    inbox = shared.value.inbox;
  }
  std::lock_guard lock(inbox->mutex);
  inbox->wake = std::move(wake);
}

bool has_news(Shared& shared) {
  std::lock_guard lock(shared.mutex);
  std::lock_guard inbox(shared.value.inbox->mutex);
  return !shared.value.inbox->events.empty();
}

void notify(Shared& shared, const std::string& pairing, std::string text, std::optional<std::string> to) {
  std::lock_guard lock(shared.mutex);
  if (Live* live = shared.value.live(pairing)) {
    live->client.send(companion_wire::Message::Notice{std::move(text)}, std::move(to));
  }
}

bool any_online(Shared& shared) {
  std::lock_guard lock(shared.mutex);
  return std::ranges::any_of(shared.value.lives, [](const Live& l) { return l.peers > 0; });
}

}  // namespace korvale_desktop::cloud::companion
