/*
 * Decides whether a terminal's intent may change the canvas, and strips an address down to what
 * may be logged. refusal lets an Orchestrator through first, then tests the restricted intents one
 * by one, and whatever reaches the end is allowed.
 */
#include "korvale-desktop/canvas/intent_rights.h"

#include <variant>

#include "app_core/names.h"

namespace korvale_desktop::canvas {

namespace intent = host_wire::canvas::intent;

std::optional<std::string> refusal(const Recruits& recruits, const model::StoredNode& requester,
                                   const host_wire::canvas::CanvasIntent& asked) {
  if (requester.orchestrator) return std::nullopt;
  const uint64_t me = requester.id.value;
  if (std::holds_alternative<intent::Recruit>(asked)) return "only an Orchestrator can recruit agents";
  if (const auto* connect = std::get_if<intent::Connect>(&asked)) {
    // Either end will do: node 5 may connect 5 to 9 or 9 to 5, but not 8 to 9.
    if (connect->a == me || connect->b == me) return std::nullopt;
    return "only an Orchestrator can wire other nodes; you can wire yourself";
  }
  if (const auto* dismiss = std::get_if<intent::Dismiss>(&asked)) {
    if (dismiss->node == me) return std::nullopt;
    auto it = recruits.find(model::NodeId{dismiss->node});
    // A node missing from the map counts as not recruited by the requester.
    if (it != recruits.end() && it->second == requester.id) return std::nullopt;
    return "only an Orchestrator can dismiss agents it did not recruit";
  }
  // Notes, portals and git sync: what they add is wired to the requester.
  return std::nullopt;
}

std::string shown_address(std::string_view url) {
  url = app_core::names::trim(url);
  // Cut first, so that a "://", "/" or "@" inside a query or fragment cannot mislead the searches
  // below.
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view scheme;
  std::string_view rest = url;
  if (const auto sep = url.find("://"); sep != std::string_view::npos) {
    scheme = url.substr(0, sep);
    rest = url.substr(sep + 3);
  }
  const auto slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  // The last "@" counts, and only before the path: "u:p@q@box/@a" becomes "box/@a".
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  std::string out;
  if (!scheme.empty() || url.find("://") != std::string_view::npos) {
    out.append(scheme).append("://");
  }
  out.append(host).append(path);
  return out;
}

}  // namespace korvale_desktop::canvas
