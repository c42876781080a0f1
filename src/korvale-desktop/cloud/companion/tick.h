#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/cloud/companion/companion.h"
#include "companion_wire/message.h"
#include "companion_wire/records.h"

// The one step in which the desktop talks to its paired devices, run by
// every canvas view's heartbeat under the companion lock: it takes in what
// the relay clients received, keeps the pairings' records, starts web
// pushes of new needs-you items to away devices, starts a keychain fetch
// when one is due, sends each online pairing a state message when its text
// changed, and hands back the devices' requests: those the replay window
// refused among them, not to be acted on, so that the device is told why.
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

// A device's approve, deny or prompt.
struct Command {
  std::string pairing;
  companion_wire::Message message;
  bool allow_prompts = false;  // the pairing's, at the tick
  // An approve's or deny's question: the id it names, or, for one that
  // names none, the question the last state sent to its pairing before the
  // frame was made showed for its item (see question_shown); none when no
  // state kept showed one.
  std::optional<std::string> question;
  // Not to be acted on: what the device and the desk are told instead.
  std::optional<std::string> refused;
};

// The question that the last state sent before `at_ms` showed for `item`;
// none when no state kept was sent by then, or it did not show the item
// with a question.
std::optional<std::string> question_shown(const std::deque<Shown>& shown, std::string_view item, uint64_t at_ms);
// Notes what a state sent at `sent_ms` showed, when its questions differ
// from the last noted; keeps what a frame still inside the clock window can
// have been answering (the last ten minutes, and the state before them),
// at most kShownKept entries.
void remember_shown(std::deque<Shown>& shown, const std::vector<companion_wire::NeedsYou>& needs_you, uint64_t sent_ms);
inline constexpr size_t kShownKept = 64;

std::vector<Command> tick(const std::shared_ptr<Shared>& shared, const Snapshot& snapshot);

// Sends `text` as a notice to the pairing, when it is still live.
void notify(Shared& shared, const std::string& pairing, std::string text);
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
