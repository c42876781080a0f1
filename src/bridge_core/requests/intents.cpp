/*
 * Checks a canvas command, hands it to the host as an intent and later turns the desktop's outcome
 * into the answer. The state shared by these steps is the intents_ map: an id with no value is
 * still waiting, and one with a value is ready to be collected. An entry is made once the host has
 * accepted the intent. It leaves the map when poll_intent collects the outcome or abandon_intent
 * gives up on it, whichever comes first.
 */
#include <fmt/format.h>

#include "bridge_core/ascii.h"
#include "bridge_core/ids.h"
#include "bridge_core/requests/requests.h"
#include "bridge_core/safe_text.h"
#include "bridge_wire/limits.h"
#include "bridge_wire/rules.h"
#include "bridge_wire/text.h"

// Canvas changes an agent asks for: checked here, carried out by the desktop.
// The request waits for the desktop's outcome, 15 s (45 s for a git sync).
namespace bridge_core {
namespace {

using bw::ErrorCode;
namespace cv = host_wire::canvas;
using Cmd = bw::WireCommand;

Outcome refusal(bw::Refusal r) { return err(r.code, std::move(r.message)); }

}  // namespace

Outcome Requests::canvas_command(BridgeHost& host, uint64_t requester, const bw::WireCommand& command) {
  if (const auto* c = command.get_if<Cmd::Recruit>()) {
    const auto* me = peers_.agent(requester);
    // The requester's own program goes into the check along with the spec; it is empty if the
    // requester is not on the canvas or its program is unknown.
    auto checked = bw::check_recruit(c->spec, me ? me->agent : std::nullopt);
    if (!checked) return refusal(std::move(checked.error()));
    return hand_out(host, requester, cv::intent::Recruit{checked->name, checked->preset, checked->role},
                    bw::limits::kCanvasWaitMs);
  }
  if (const auto* c = command.get_if<Cmd::Dismiss>()) {
    auto n = peers_.resolve_agent(requester, c->peer_id);
    if (!n) return std::move(n.error());
    if (*n == requester) return err(ErrorCode::InvalidRequest, "cannot dismiss yourself");
    return hand_out(host, requester, cv::intent::Dismiss{*n}, bw::limits::kCanvasWaitMs);
  }
  if (const auto* c = command.get_if<Cmd::Connect>()) {
    // Both ends are looked up before either is judged, and if both fail the refusal for the first
    // is given. The comparison below is of node ids, so a terminal naming itself once by id and
    // once by name is still refused.
    auto a = peers_.within_reach(requester, c->spec.from);
    auto b = peers_.within_reach(requester, c->spec.to);
    if (!a) return std::move(a.error());
    if (!b) return std::move(b.error());
    if (*a == *b) return err(ErrorCode::InvalidRequest, "cannot connect a node to itself");
    return hand_out(host, requester, cv::intent::Connect{*a, *b}, bw::limits::kCanvasWaitMs);
  }
  if (const auto* c = command.get_if<Cmd::NoteCreate>()) {
    auto checked = bw::check_note_create(c->spec);
    if (!checked) return refusal(std::move(checked.error()));
    return hand_out(host, requester, cv::intent::NoteCreate{checked->name, checked->content},
                    bw::limits::kCanvasWaitMs);
  }
  if (const auto* c = command.get_if<Cmd::PortalCreate>()) {
    auto checked = bw::check_portal_create(c->spec);
    if (!checked) return refusal(std::move(checked.error()));
    // Checks the address as the earlier check returned it, because that is the one handed to the
    // desktop.
    if (!safe_text::portal_address_ok(checked->url)) {
      return err(ErrorCode::InvalidRequest, std::string(safe_text::kPortalAddressRefusal));
    }
    std::optional<cv::PortalSize> size;
    if (checked->size) size = cv::PortalSize{checked->size->width, checked->size->height};
    return hand_out(host, requester, cv::intent::PortalCreate{checked->name, checked->url, size},
                    bw::limits::kCanvasWaitMs);
  }
  if (const auto* c = command.get_if<Cmd::Sync>()) {
    std::optional<std::string> machine;
    // A blank machine counts as none given: "  " leaves it empty, and " box " becomes "box".
    if (c->machine && !bw::text::trim(*c->machine).empty()) machine = std::string(bw::text::trim(*c->machine));
    return hand_out(host, requester, cv::intent::GitSync{std::move(machine)}, bw::limits::kSyncWaitMs);
  }
  return err(ErrorCode::Internal, "not a canvas command");
}

Outcome Requests::hand_out(BridgeHost& host, uint64_t requester, cv::CanvasIntent intent, uint64_t limit_ms) {
  // The session keeps ids of different runs apart, and the counter those within a run: in session
  // run1, a counter at 2 gives "intent-run1-3". An intent the host refuses still uses up its
  // number.
  const std::string id = fmt::format("intent-{}-{}", store().session, ++intent_seq_);
  if (auto passed = host.canvas_intent(cv::IntentRequest{id, peers_.topology().layer, requester, std::move(intent)});
      !passed) {
    return err(ErrorCode::Conflict, passed.error().message);
  }
  // Entered only after the host accepted, so a refusal leaves nothing behind to clean up. An
  // outcome handed in during the host call itself would find no entry and be dropped.
  intents_[id] = std::nullopt;
  return outcome::WaitIntent{id, limit_ms};
}

// Empty both while the outcome is pending and for an id that is not in the map. An outcome can be
// collected once: its entry goes with it, and a second poll gets nothing.
std::optional<bw::WireResponse> Requests::poll_intent(const std::string& id) {
  const auto it = intents_.find(id);
  if (it == intents_.end() || !it->second) return std::nullopt;
  const cv::IntentOutcome answer = std::move(*it->second);
  intents_.erase(it);
  return std::visit(
      [](const auto& o) -> bw::WireResponse {
        using T = std::decay_t<decltype(o)>;
        namespace out = cv::outcome;
        if constexpr (std::is_same_v<T, out::Recruited>) {
          return bw::WireResponse::Recruited{{terminal_id(o.node), o.name, false}};
        } else if constexpr (std::is_same_v<T, out::Dismissed>) {
          return bw::WireResponse::Dismissed{{terminal_id(o.node), o.name}};
        } else if constexpr (std::is_same_v<T, out::Connected>) {
          return bw::WireResponse::Connected{{o.from, o.to}};
        } else if constexpr (std::is_same_v<T, out::NoteCreated>) {
          return bw::WireResponse::NoteCreated{{note_id(o.node), o.name}};
        } else if constexpr (std::is_same_v<T, out::PortalCreated>) {
          return bw::WireResponse::PortalCreated{{portal_id(o.node), o.name}};
        } else if constexpr (std::is_same_v<T, out::Synced>) {
          return bw::WireResponse::Synced{o.lines};
        } else {
          // Makes a newly added outcome kind fail to compile here, where it would otherwise be
          // treated as a refusal.
          static_assert(std::is_same_v<T, out::Refused>);
          return bw::error(ErrorCode::Conflict, o.message);
        }
      },
      static_cast<const cv::IntentOutcome::variant&>(answer));
}

// An outcome that arrives after the wait was abandoned finds no entry and changes nothing, not
// even the dirty flag. A second one for the same id, before the first is collected, replaces it.
void Requests::complete_intent(const std::string& id, cv::IntentOutcome outcome) {
  const auto it = intents_.find(id);
  if (it == intents_.end()) return;
  it->second = std::move(outcome);
  intents_dirty_ = true;
}

// Gives up only the answer: the host is not told, so the desktop may still carry out the change
// after the agent has read that it timed out.
bw::WireResponse Requests::abandon_intent(const std::string& id) {
  intents_.erase(id);
  return bw::error(ErrorCode::Conflict, std::string(kIntentTimedOut));
}
}  // namespace bridge_core
