/*
 * Gives each fact the text key that identifies it. Kinds that carry a key return it unchanged; the
 * others join a kind prefix and their identifying fields with colons, and free texts in binding
 * and task keys are escaped first.
 */
#include <fmt/format.h>

#include "usage_stats/facts/fact.h"

namespace usage_stats::facts {

// Escapes just the separator and the escape sign, so different texts stay different: "a:b" becomes
// "a%3Ab", and a literal "a%3Ab" becomes "a%253Ab".
std::string escape_key_part(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == ':') {
      out += "%3A";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// Peers, prompts and turns are told apart by their time, which a peer id
// holding colons cannot shift into, so their ids join as they stand.
struct KeyOf {
  std::string operator()(const Call& f) const { return f.key; }
  std::string operator()(const VendorTotal& f) const { return f.key; }
  std::string operator()(const CompactionFact& f) const { return f.key; }
  std::string operator()(const UncountedFact& f) const { return f.key; }
  // Time and source are left out, so a later binding of the same peer to the same session has the
  // same key.
  std::string operator()(const Binding& f) const {
    return fmt::format("bind:{}:{}:{}", agent_word(f.agent), escape_key_part(f.session), escape_key_part(f.peer_id));
  }
  std::string operator()(const Peer& f) const { return fmt::format("peer:{}:{}", f.peer_id, f.at_ms); }
  std::string operator()(const PeerClosed& f) const { return fmt::format("closed:{}:{}", f.peer_id, f.at_ms); }
  std::string operator()(const Prompt& f) const { return fmt::format("prompt:{}:{}", f.peer_id, f.at_ms); }
  // Keyed by the start alone, so the same turn with another end or outcome keeps its key.
  std::string operator()(const Turn& f) const { return fmt::format("turn:{}:{}", f.peer_id, f.start_ms); }
  // The event's wire word closes the key, which gives a task one key per event kind, whatever the
  // time.
  std::string operator()(const TaskEvent& f) const {
    return fmt::format("task:{}:{}:{}:{}", escape_key_part(f.host), escape_key_part(f.layer_key),
                       escape_key_part(f.task_id), json::wire_name(f.event));
  }
  std::string operator()(const Gap& f) const { return fmt::format("gap:{}:{}:{}", f.host, f.seq_from, f.seq_to); }
};

}  // namespace

std::string Fact::key() const { return std::visit(KeyOf{}, static_cast<const FactVariant&>(*this)); }

}  // namespace usage_stats::facts
