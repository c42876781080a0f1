// Who and what an agent is wired to, and the orchestrator's rewiring.
#include <fmt/format.h>

#include "korvale-cli/verbs/verbs.h"
#include "platform/errors/try.h"

namespace korvale_cli::verbs {
namespace {

using bridge_wire::WireCommand;
using bridge_wire::WireResponse;

// "local" is the wire's word for the home computer; other host names are shown unchanged.
std::string machine(const std::string& host) { return host == "local" ? "the home machine" : host; }

}  // namespace

// At most one reason follows the machine, and the bridge's own waiting text wins over the general
// one. An unset reachable says nothing, so only an explicit false counts: host "local" with
// reachable false gives " — on the home machine, waiting for Korvale".
std::string place(const bridge_wire::PeerSummary& peer) {
  if (!peer.host) return {};
  const std::string where = " \u2014 on " + machine(*peer.host);
  if (peer.waiting) return where + ", " + *peer.waiting;
  if (peer.reachable && !*peer.reachable) return where + ", waiting for Korvale";
  return where;
}

// Begins with its own blank and dash, so callers append it directly and a note without a host gets
// no trailing space.
std::string note_place(const std::optional<std::string>& host) {
  if (!host) return {};
  return " \u2014 on " + machine(*host);
}

// The id stands in for an empty display name. Tags keep a fixed order of agent, role,
// orchestrator, and the brackets are left out when there are none; the place comes last.
std::string label(const bridge_wire::PeerSummary& peer) {
  std::string name = peer.display_name.empty() ? peer.id : peer.display_name;
  std::vector<std::string> tags;
  if (peer.agent) tags.push_back(*peer.agent);
  if (peer.role) tags.push_back(*peer.role);
  if (peer.orchestrator) tags.emplace_back("ORCHESTRATOR");
  if (!tags.empty()) name += fmt::format(" ({})", fmt::join(tags, " \u00b7 "));
  return name + place(peer);
}

std::string section(std::string_view title, const std::vector<std::string>& lines) {
  std::string out = fmt::format("{}:\n", title);
  if (lines.empty()) return out + "  (none connected)\n";
  for (const auto& l : lines) out += fmt::format("  {}\n", l);
  return out;
}

// Builds the whole text from one Roster answer. TRY leaves early when the call fails, and an
// answer of another kind is turned into a failure as well.
Outcome list(Session& session) {
  auto answer = TRY(session.call(WireCommand::Roster{}));
  const auto* roster = answer.get_if<WireResponse::Roster>();
  if (roster == nullptr) return std::unexpected(session::unexpected(answer));

  std::vector<std::string> agents, cross, notes, portals;
  for (const auto& peer : roster->peers) agents.push_back(label(peer));
  for (const auto& peer : roster->cross_canvas_peers) {
    // A peer with a task address is shown with that address, which label does not include:
    // name@canvas, then the canonical form. Others fall back to the ordinary label.
    if (peer.task_address) {
      cross.push_back(
          fmt::format("{}@{} \u2014 {}", peer.display_name, peer.task_address->canvas, peer.task_address->canonical()));
    } else {
      cross.push_back(label(peer));
    }
  }
  for (const auto& note : roster->notes) {
    notes.push_back(
        fmt::format("{} ({}){}", note.title, note.writable ? "writable" : "locked: true", note_place(note.host)));
  }
  for (const auto& portal : roster->portals) portals.push_back(fmt::format("{} ({})", portal.name, portal.url));

  // Empty sections are printed too, so the four headings appear in the same order whatever is
  // connected.
  return "You: " + label(roster->you) + "\n" + section("Agents", agents) + section("Cross-canvas agents", cross) +
         section("Notes", notes) + section("Portals", portals);
}

// Gives the same machine names as list, but as one JSON line for programs to read.
Outcome peers(Session& session) {
  auto answer = TRY(session.call(WireCommand::Peers{}));
  const auto* list = answer.get_if<WireResponse::Peers>();
  if (list == nullptr) return std::unexpected(session::unexpected(answer));
  // The wire's word for the canvas's home computer is named as `list` names it.
  std::vector<bridge_wire::PeerSummary> named = list->peers;
  // Works on a copy because the answer is reached through a const pointer. Only a host that is set
  // is rewritten; an absent one stays absent in the JSON.
  for (auto& peer : named) {
    if (peer.host) peer.host = machine(*peer.host);
  }
  return json(named);
}

// The word count is checked before the call, so a wrong one sends nothing. The names printed are
// the pair the bridge reports, which need not be spelled like the words given.
Outcome connect(Session& session, Words words) {
  if (words.size() != 2) return std::unexpected(usage("connect <from> <to>"));
  auto answer = TRY(session.call(WireCommand::Connect{bridge_wire::ConnectSpec{words[0], words[1]}}));
  const auto* connected = answer.get_if<WireResponse::Connected>();
  if (connected == nullptr) return std::unexpected(session::unexpected(answer));
  return line(fmt::format("connected {} \u2194 {}", connected->pair.from, connected->pair.to));
}

// Takes exactly one word, again checked before the call, and prints the name and id from the
// bridge's answer.
Outcome dismiss(Session& session, Words words) {
  if (words.size() != 1) return std::unexpected(usage("dismiss <agent>"));
  auto answer = TRY(session.call(WireCommand::Dismiss{words[0]}));
  const auto* dismissed = answer.get_if<WireResponse::Dismissed>();
  if (dismissed == nullptr) return std::unexpected(session::unexpected(answer));
  return line(fmt::format("dismissed {} ({})", dismissed->peer.name, dismissed->peer.id));
}

}  // namespace korvale_cli::verbs
