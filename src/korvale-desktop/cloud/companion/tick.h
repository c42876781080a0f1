#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion_wire/message.h"
#include "companion_wire/records.h"
#include "korvale-desktop/cloud/companion/companion.h"

// The one step in which the desktop talks to its paired devices, run by
// every canvas view's heartbeat under the companion lock: it takes in what
// the relay clients received, keeps the pairings' records, starts web
// pushes of new needs-you items to away devices, starts a keychain fetch
// when one is due, sends each online pairing a state message when its text
// changed or a device joined (at most one each kStateEvery, so that a relay
// saying devices come and go makes no more; a joined device's hello brings
// no second copy, a hello from a device that stayed on brings it whole),
// and hands back the devices' requests, and in
// their place the frames the replay window refused, not to be acted on, so
// that the device that sent one is told why (an approve, deny or prompt
// each time; another frame, or one a relay sent again, once each
// kRefusalToldEvery for each kind of refusal).
//
//   for (auto& command : companion::tick(shared, snapshot_of_this_canvas())) carry_out(command);
//
// A quiet tick does no I/O: no file, no thread, nothing sent.
namespace korvale_desktop::cloud::companion {

struct Snapshot {
  std::vector<companion_wire::NeedsYou> needs_you;
  std::vector<companion_wire::AgentStatus> agents;
  std::vector<companion_wire::RecentLine> recent;
};

// Why a device's command is not acted on; its text is what the device and
// the desk are told.
struct Refusal {
  enum class Kind : uint8_t {
    NotSaved,  // the replay window that would hold its frame could not be saved
    NotTaken,  // the replay window refused its frame
  };
  Kind kind;
  std::string text;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// A device's approve, deny or prompt, or why it is not to be acted on.
struct Command {
  std::string pairing;
  std::expected<companion_wire::Message, Refusal> message;
  bool allow_prompts = false;         // the pairing's, at the tick
  std::optional<std::string> sender;  // the name its device gave itself: the answer is for it
};

// A state goes out at most once in this span per pairing, however often
// the relay says a device came; one held back goes out at a later tick.
inline constexpr std::chrono::milliseconds kStateEvery{250};
// A device is told of a refused frame of one kind at most once in this span,
// unless it asked something of its own.
inline constexpr std::chrono::seconds kRefusalToldEvery{5};

std::vector<Command> tick(const std::shared_ptr<Shared>& shared, const Snapshot& snapshot);

// The window's wake, run on a relay thread after each event it hands in.
void wake_with(Shared& shared, std::function<void()> wake);
// Whether the relay threads handed in something since the last tick: a
// canvas view then ticks at once rather than at its next heartbeat.
bool has_news(Shared& shared);

// Sends `text` as a notice to the pairing, when it is still live: for the
// device named `to` alone, when that device named itself.
void notify(Shared& shared, const std::string& pairing, std::string text, std::optional<std::string> to = std::nullopt);
// Whether some live pairing has a device online now.
bool any_online(Shared& shared);

// The web push step of a tick, with the lock held: items new since the last
// tick go to the subscriptions of away devices, one "web-push" thread each.
void push_new_items(Companion& companion, const std::vector<companion_wire::NeedsYou>& needs_you);
// The notification of one item: {"title", "body", "tag"}, compact.
std::string push_payload(const companion_wire::NeedsYou& item);

// Starts "companion-keychain" when a fetch is due (lock held).
void fetch_when_due(const std::shared_ptr<Shared>& shared, Companion& companion);

}  // namespace korvale_desktop::cloud::companion
