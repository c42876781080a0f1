/*
 * Carries out note reads, note changes and screen requests, either here or through the outbox to
 * another machine. On the asking side remote_target names the machine, forward_request queues the
 * item and opens an empty slot in replies_, replied fills that slot, and poll_reply or
 * abandon_reply closes it. On the answering side run_requests drains the stored requests, and
 * answer_request runs each through run_here and queues the result. Slots live only in memory and
 * are found by request id.
 */
#include <fmt/format.h>

#include "bridge_core/federation.h"
#include "bridge_core/ids.h"
#include "bridge_core/requests/requests.h"
#include "bridge_wire/limits.h"
#include "bridge_wire/rules.h"

// The five commands that act on a note or an agent's screen rather than on
// tasks. Their target may live on another machine: then the request goes
// there as an item and waits up to 15 s for the reply item; the far side runs
// it with the same run_here.
namespace bridge_core {
namespace {

using bw::ErrorCode;
using Cmd = bw::WireCommand;
namespace fw = hw::forwarded;

constexpr uint64_t kReplyWaitMs = 15'000;

Outcome refusal(bw::Refusal r) { return err(r.code, std::move(r.message)); }

// The host's own words stay in brackets: they are all that says what broke.
Outcome note_unreadable(const hw::NotePeer& note, const std::string& why) {
  return err(ErrorCode::Internal, fmt::format("the note \"{}\" could not be read ({})", note.title, why));
}

// Occurrences of `needle`, left to right without overlap; an empty needle
// is found once more than the text has bytes.
size_t occurrences(std::string_view text, std::string_view needle) {
  // Without this case the loop below would never end, since an empty needle is found at once and
  // the search would not move on. It also decides edits with an empty old text: an empty note
  // counts 1 and is filled, while "abc" counts 4 and is refused as ambiguous.
  if (needle.empty()) return text.size() + 1;
  size_t count = 0;
  // The search resumes after the whole match, so "aa" is found once in "aaa": at 0, and then not
  // again from 2.
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// The note a note command names; none for any other command.
std::optional<std::string_view> note_named(const bw::WireCommand& command) {
  // The view returned points into the command, so it must not outlive it.
  if (const auto* c = command.get_if<Cmd::NoteRead>()) return c->note_id;
  if (const auto* c = command.get_if<Cmd::NoteWrite>()) return c->note_id;
  if (const auto* c = command.get_if<Cmd::NoteEdit>()) return c->note_id;
  if (const auto* c = command.get_if<Cmd::NoteAppend>()) return c->note_id;
  return std::nullopt;
}

}  // namespace

// No value means either that the target is on this machine or that it could not be resolved.
// Errors are not reported here: run_here resolves the selector again and gives the proper refusal.
std::optional<std::string> Requests::remote_target(uint64_t requester, const bw::WireCommand& command) const {
  const std::optional<std::string_view> note_selector = note_named(command);
  if (note_selector) {
    const auto n = peers_.note(requester, *note_selector);
    return n ? (*n)->host : std::nullopt;
  }
  if (const auto* c = command.get_if<Cmd::Screen>()) {
    const auto n = peers_.resolve_agent(requester, c->peer_id);
    const auto* a = n ? peers_.agent(*n) : nullptr;
    return a ? a->host : std::nullopt;
  }
  return std::nullopt;
}

// Refuses at once when the reply could not come: first with the note kept about that machine,
// which says more, and then when there is no relay at all. Only after that is an item built and
// queued.
Outcome Requests::forward_request(uint64_t requester, const std::string& machine, const bw::WireCommand& command) {
  const std::string where = federation::machine_label(machine);
  if (const auto* note = notes_.note(machine)) return err(ErrorCode::NotFound, fmt::format("{}: {}", where, *note));
  if (!notes_.relayed()) {
    return err(ErrorCode::NotFound, fmt::format("{} is not reachable; try again when Korvale is open", where));
  }
  // The id uses the next number, but the counter moves only once the item is queued, so a request
  // that is too large uses none. In session "s1" with the counter at 0 this gives "req-s1-1".
  const std::string id = fmt::format("req-{}-{}", store().session, request_counter_ + 1);
  if (!queue_if_fits({id, machine, peers_.topology().revision, fw::Request{requester, command}})) {
    return err(ErrorCode::InvalidRequest, fmt::format("this request is too large to send to {}", where));
  }
  ++request_counter_;
  book_.dirty();
  // An empty slot marks the request as waiting. Without it replied() would find no entry and drop
  // the answer.
  replies_[id] = std::nullopt;
  return outcome::WaitReply{id, kReplyWaitMs};
}

// Only a request that still has a slot accepts a reply; one that was already collected or
// abandoned is ignored and no new entry appears.
void Requests::replied(const std::string& request_id, const bw::WireResponse& response) {
  if (const auto waiting = replies_.find(request_id); waiting != replies_.end()) waiting->second = response;
}

// Gives an answer once and then forgets the request. An unknown id and one still waiting look the
// same to the caller, who must keep the time limit itself and call abandon_reply when it runs out.
std::optional<bw::WireResponse> Requests::poll_reply(const std::string& id) {
  const auto it = replies_.find(id);
  if (it == replies_.end() || !it->second) return std::nullopt;
  bw::WireResponse response = std::move(*it->second);
  replies_.erase(it);
  return response;
}

// Ends the wait: with the slot gone, a reply that arrives later is dropped.
bw::WireResponse Requests::abandon_reply(const std::string& id) {
  replies_.erase(id);
  std::string where = "the other machine";
  // The machine's name is only found in the queued item, so this search has to come before the
  // unqueue below. If the item has already left the outbox, the general wording stands.
  for (const auto& item : store().outbox) {
    if (item.id == id) {
      where = federation::machine_label(item.to_host);
      break;
    }
  }
  store().unqueue(id);
  book_.dirty();
  return bw::error(ErrorCode::NotFound, fmt::format("{} did not answer in time; try again", where));
}

// Sends back something for each request it is given, because the other side would otherwise wait
// out its whole time limit. An outcome that holds no finished response is turned into an error.
void Requests::answer_request(BridgeHost& host, const std::string& to, const std::string& request_id,
                              uint64_t requester, const bw::WireCommand& command) {
  const Outcome out = run_here(host, requester, command);
  const auto* response = reply_of(out);
  hw::OutboxItem item{
      federation::reply_item_id(request_id), to, peers_.topology().revision,
      fw::Reply{request_id,
                response ? *response : bw::error(ErrorCode::Internal, "that request can't be answered here")}};
  // The item is passed as a copy, so it is still whole when it does not fit and only its response
  // has to be replaced. The id and addressee stay, which lets the asker match the error to its
  // request.
  if (!queue_if_fits(item)) {
    // A note read that escapes into more than one host-wire frame.
    std::get<fw::Reply>(item.body).response =
        bw::error(ErrorCode::Internal, "the answer is too large to carry between machines");
    // The replacement is a short fixed sentence, so it is queued without measuring it again.
    store().queue(std::move(item));
  }
}

// Takes all stored requests out in one go and then answers them from the local list. The return
// value counts the answered ones only; requests from an earlier session are dropped without a
// reply.
size_t Requests::run_requests(BridgeHost& host) {
  auto pending = store().take_requests();
  size_t count = 0;
  for (const auto& p : pending) {
    if (p.session != store().session) continue;  // asked before this machine's host service restarted
    answer_request(host, p.from_host, p.id, p.requester, p.command);
    ++count;
  }
  // Marked even when the count is 0, because skipped requests have left the store as well.
  book_.dirty();
  return count;
}

// Works only on targets of this machine. A note or agent that lives elsewhere is refused and not
// forwarded again, so a request from another machine cannot travel on in a circle.
Outcome Requests::run_here(BridgeHost& host, uint64_t requester, const bw::WireCommand& command) {
  const std::optional<std::string_view> note_selector = note_named(command);
  if (note_selector) {
    // A selector that does not resolve passes through here on purpose: the handler below looks it
    // up again and returns the exact error.
    if (const auto n = peers_.note(requester, *note_selector); n && (*n)->host) {
      return err(ErrorCode::NotFound, fmt::format("the note {} is not on this machine", (*n)->title));
    }
  }
  if (const auto* c = command.get_if<Cmd::NoteRead>()) return note_read(host, requester, c->note_id);
  if (const auto* c = command.get_if<Cmd::NoteWrite>()) {
    // The new content replaces the old text whatever it was, yet note_change still reads the note
    // first, so a note that can't be read can't be overwritten either.
    return note_change(host, requester, c->note_id,
                       [&](std::string) -> std::expected<std::string, Outcome> { return c->content; });
  }
  if (const auto* c = command.get_if<Cmd::NoteEdit>()) {
    return note_change(host, requester, c->note_id, [&](std::string current) -> std::expected<std::string, Outcome> {
      // The old text must occur exactly once, or the edit could hit the wrong place. In "a b a"
      // the text "a" counts 2 and gives a conflict; "b" counts 1 and is replaced.
      const size_t found = occurrences(current, c->old_text);
      if (found == 0) return std::unexpected(err(ErrorCode::NotFound, "note does not contain that text"));
      if (found > 1) return std::unexpected(err(ErrorCode::Conflict, "note contains that text more than once"));
      current.replace(current.find(c->old_text), c->old_text.size(), c->new_text);
      return current;
    });
  }
  if (const auto* c = command.get_if<Cmd::NoteAppend>()) {
    // Looks at the added piece alone, before the note is read; the size of the joined text is
    // checked later in note_change.
    if (auto checked = bw::check_append(c->content); !checked) return refusal(checked.error());
    return note_change(host, requester, c->note_id, [&](std::string current) -> std::expected<std::string, Outcome> {
      return bw::appended_note(std::move(current), c->content);
    });
  }
  if (const auto* c = command.get_if<Cmd::Screen>()) return screen(host, requester, c->peer_id);
  return err(ErrorCode::InvalidRequest, "only notes and check reach another machine");
}

Outcome Requests::note_read(BridgeHost& host, uint64_t requester, std::string_view selector) {
  auto n = peers_.note(requester, selector);
  if (!n) return std::move(n.error());
  auto text = host.read_note((*n)->node_id);
  if (!text) return note_unreadable(**n, text.error().message);
  // Computed before the text is moved into the reply; afterwards there would be nothing reliable
  // left to compute it from.
  const std::string revision = bw::limits::note_revision(*text);
  return reply(bw::WireResponse::Note{{note_id((*n)->node_id), (*n)->title, std::move(*text), revision}});
}

// The shared path of write, edit and append: resolve, refuse if locked, read, let `change` build
// the new text, check its size, save. `change` may return an error instead of a text, and then
// nothing is written.
Outcome Requests::note_change(BridgeHost& host, uint64_t requester, std::string_view selector,
                              const NoteChange& change) {
  auto n = peers_.note(requester, selector);
  if (!n) return std::move(n.error());
  if ((*n)->locked) {
    return err(ErrorCode::Forbidden,
               fmt::format("the note \"{}\" is locked, so it can be read but not changed; only the user can unlock "
                           "it on the canvas",
                           (*n)->title));
  }
  const uint64_t node = (*n)->node_id;
  auto current = host.read_note(node);
  if (!current) return note_unreadable(**n, current.error().message);
  auto changed = change(std::move(*current));
  if (!changed) return std::move(changed.error());
  // Measures the finished text, so a small append to a note that is nearly full is refused too.
  if (auto checked = bw::check_note_size(changed->size()); !checked) return refusal(checked.error());
  if (auto written = host.write_note(node, *changed); !written) {
    return err(ErrorCode::Internal, fmt::format("the note \"{}\" could not be saved ({}); it is as it was, so try "
                                                "again once that is mended",
                                                (*n)->title, written.error().message));
  }
  // Write, edit and append all give this same response, with the revision and byte size of the
  // text just saved.
  return reply(bw::WireResponse::NoteAppended{{note_id(node), bw::limits::note_revision(*changed), changed->size()}});
}

Outcome Requests::screen(BridgeHost& host, uint64_t requester, std::string_view selector) {
  auto n = peers_.resolve_agent(requester, selector);
  if (!n) return std::move(n.error());
  if (const auto* a = peers_.agent(*n); a && a->host) {
    return err(ErrorCode::NotFound, fmt::format("{} is not on this machine", a->display_name));
  }
  // Whatever the reason the host gives no screen, the agent hears that the target is not running.
  auto text = host.screen(*n);
  if (!text) return err(ErrorCode::NotFound, peers_.not_running(*n));
  return reply(bw::WireResponse::Screen{std::move(*text)});
}

// Measures before queueing, as an item over the frame size would sit in the outbox without ever
// being sent. On false the store is unchanged and the caller has to tell the requester.
bool Requests::queue_if_fits(hw::OutboxItem item) {
  if (!federation::fits_forward_frame(peers_.topology().layer, item)) return false;
  store().queue(std::move(item));
  return true;
}

}  // namespace bridge_core
