#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json/json.h"
#include "usage_stats/facts/call.h"
#include "usage_stats/facts/kinds.h"

// A usage fact, its one text form (the envelope) and its identity key.
//
//   std::string text = Envelope{1, fact}.encode();   // {"v":1,"type":"call","key":...}
//   auto back = Envelope::decode(text);              // std::expected<Envelope, json::Error>
//
// Plain values; any thread.
namespace usage_stats::facts {

using FactVariant = std::variant<Call, VendorTotal, CompactionFact, UncountedFact, Binding, Peer, PeerClosed, Prompt,
                                 Turn, TaskEvent, Gap>;

struct Fact : FactVariant {
  using FactVariant::FactVariant;
  Fact() = default;

  // The "type" word of the kind held.
  std::string_view type_word() const;
  // The time the host service filters recording by: "at_ms", for a turn its
  // "end_ms", nothing for a gap.
  std::optional<int64_t> at_ms() const;
  // The time the spool and pulls order and filter by: at_ms(), for a gap
  // its "from_ms".
  int64_t order_ms() const;
  // The identity two facts share when they report the same thing. Free
  // texts of binding and task keys have "%" and ":" escaped ("%25", "%3A"),
  // so that texts holding colons cannot make two facts share a key.
  std::string key() const;

  friend bool operator==(const Fact& a, const Fact& b) {
    return static_cast<const FactVariant&>(a) == static_cast<const FactVariant&>(b);
  }
};

struct Envelope {
  uint32_t v = 1;  // every writer writes 1; any other value reads the same
  Fact fact;

  // Compact text, members in line order, no line feed.
  std::string encode() const;
  // One envelope object with white space around it only; an error names
  // the member, word or value at fault ("unknown agent Codex").
  static std::expected<Envelope, json::Error> decode(std::string_view text);

  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// Writes "v" and the fact's members into an object the caller has opened.
void write_entries(json::Writer& w, const Envelope& envelope);

// The spool's line of one fact, {"seq":N,"fact":{...}} and a line feed.
std::string encode_line(uint64_t seq, const Envelope& envelope);

// "%" and ":" in a key's free text part as "%25" and "%3A"; other text as it stands.
std::string escape_key_part(std::string_view text);

}  // namespace usage_stats::facts

template <>
struct json::Describe<usage_stats::facts::Fact> {
  using F = usage_stats::facts::Fact;
  static constexpr auto tagged = json::internally_tagged<F>(
      "Fact", "type", json::alt<usage_stats::facts::Call>("call"),
      json::alt<usage_stats::facts::VendorTotal>("vendor_total"),
      json::alt<usage_stats::facts::CompactionFact>("compaction"),
      json::alt<usage_stats::facts::UncountedFact>("uncounted"), json::alt<usage_stats::facts::Binding>("binding"),
      json::alt<usage_stats::facts::Peer>("peer"), json::alt<usage_stats::facts::PeerClosed>("peer_closed"),
      json::alt<usage_stats::facts::Prompt>("prompt"), json::alt<usage_stats::facts::Turn>("turn"),
      json::alt<usage_stats::facts::TaskEvent>("task"), json::alt<usage_stats::facts::Gap>("gap"));
};

template <>
struct json::Codec<usage_stats::facts::Envelope> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "a usage fact envelope"; }
  static void read(json::Reader& r, json::NodeId id, usage_stats::facts::Envelope& out);
  static void write(json::Writer& w, const usage_stats::facts::Envelope& v) {
    w.begin_object();
    usage_stats::facts::write_entries(w, v);
    w.end_object();
  }
};
