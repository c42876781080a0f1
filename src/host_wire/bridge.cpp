/*
 * Turns layer keys into their text names, and reads prefixes and peer addresses back into keys and
 * node numbers. The parsers stack: a prefix gets ":0" appended and is read as a layer address,
 * which is first split at its last two colons and then at the "@" of its middle part. Malformed
 * text comes back as an empty optional.
 */
#include "host_wire/bridge.h"

#include <limits>

namespace host_wire::bridge {

std::string write_pretty(const Topology& topology) { return json::write_pretty(topology); }

std::string layer_prefix(const LayerKey& key) {
  std::string out;
  out.reserve(key.workspace.size() + key.canvas.size() + key.layer.size() + 2);
  out += key.workspace;
  out += ':';
  out += key.canvas;
  if (key.layer != "base") {
    out += '@';
    out += key.layer;
  }
  return out;
}

std::optional<TerminalPeer> parse_terminal_peer(std::string_view text) {
  const size_t last = text.rfind(':');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  // A last colon at 0 was refused above, so last - 1 cannot wrap. Colons further left stay in the
  // head: "a:b:c:7" gives "a:b", "c" and 7.
  const size_t second = text.rfind(':', last - 1);
  if (second == std::string_view::npos) return std::nullopt;

  std::string_view digits = text.substr(last + 1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so number never wraps: after 1844674407370955161 a final 5 still
    // fits and a 6 is refused.
    if (number > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    number = number * 10 + d;
  }
  const std::string_view head = text.substr(0, second);
  const std::string_view middle = text.substr(second + 1, last - second - 1);
  if (head.empty() || middle.empty()) return std::nullopt;
  // Head and middle are views into text and are valid only while its characters are.
  return TerminalPeer{head, middle, number};
}

std::optional<LayerPeer> parse_layer_peer(std::string_view address) {
  const auto peer = parse_terminal_peer(address);
  if (!peer) return std::nullopt;
  std::string_view canvas = peer->middle;
  std::string_view layer = "base";
  if (const size_t at = canvas.find('@'); at != std::string_view::npos) {
    layer = canvas.substr(at + 1);
    canvas = canvas.substr(0, at);
  }
  if (canvas.empty() || layer.empty()) return std::nullopt;
  // The key owns copies, so the result may outlive the address, as it does in parse_layer_prefix.
  return LayerPeer{{std::string(peer->head), std::string(canvas), std::string(layer)}, peer->number};
}

std::optional<LayerPeer> parse_layer_prefix(std::string_view prefix) {
  std::string address(prefix);
  address += ":0";
  return parse_layer_peer(address);
}

}  // namespace host_wire::bridge
