/*
 * Writes a fact as one flat JSON object and reads it back. encode and encode_line both arrive at
 * write_entries, which puts "v" and "type" ahead of the record's own fields. decode goes through
 * the envelope's read, which picks out "v" itself and then hands the same object to the Fact
 * codec.
 */
#include "usage_stats/facts/fact.h"

#include <fmt/format.h>

namespace usage_stats::facts {

namespace {

template <typename T>
int64_t time_of(const T& record) {
  return record.at_ms;
}

}  // namespace

// The table is indexed by the variant's index, so both must list the kinds in the same order:
// PeerClosed is number 6 in FactVariant and gives "peer_closed".
std::string_view Fact::type_word() const { return json::detail::UnionTable<Fact>::alts[index()].name; }

std::optional<int64_t> Fact::at_ms() const {
  return std::visit(
      [](const auto& record) -> std::optional<int64_t> {
        using T = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<T, Gap>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, Turn>) {
          return record.end_ms;
        } else {
          return time_of(record);
        }
      },
      static_cast<const FactVariant&>(*this));
}

int64_t Fact::order_ms() const {
  if (const auto* gap = std::get_if<Gap>(this)) return gap->from_ms;
  // at_ms() is empty only for a gap, which has already returned above.
  return *at_ms();
}

std::string Envelope::encode() const {
  std::string out;
  json::Writer w(out);
  json::write_to(w, *this);
  return out;
}

std::expected<Envelope, json::Error> Envelope::decode(std::string_view text) { return json::read<Envelope>(text); }

void write_entries(json::Writer& w, const Envelope& envelope) {
  w.key("v");
  w.integer(static_cast<uint64_t>(envelope.v));
  w.key("type");
  w.string(envelope.fact.type_word());
  std::visit([&](const auto& record) { json::Codec<std::decay_t<decltype(record)>>::write_fields(w, record); },
             static_cast<const FactVariant&>(envelope.fact));
}

std::string encode_line(uint64_t seq, const Envelope& envelope) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("seq");
  w.integer(seq);
  w.key("fact");
  json::write_to(w, envelope);
  w.end_object();
  out.push_back('\n');
  return out;
}

}  // namespace usage_stats::facts

void json::Codec<usage_stats::facts::Envelope>::read(json::Reader& r, json::NodeId id,
                                                     usage_stats::facts::Envelope& out) {
  if (r.node(id).kind != json::Kind::Object) r.invalid_type(id, expecting());
  std::optional<json::NodeId> version;
  json::NodeId key = id + 1;
  for (uint32_t k = 0; k < r.node(id).count; ++k) {
    const json::NodeId value = key + 1;
    if (r.text(key) == "v") {
      // The record skips "v" as a member it does not know, so a repeated one has to be caught
      // here.
      if (version) r.fail(key, "duplicate field `v`");
      version = value;
    }
    // Going on from the value's next steps over everything nested in it: in {"a":[1,2],"v":1} the
    // walk goes from "a" straight to "v".
    key = r.node(value).next;
  }
  if (!version) r.fail(id, "missing field `v`");
  json::Codec<uint32_t>::read(r, *version, out.v);
  // The fact's members sit beside "v"; records skip a member they do not know.
  json::Codec<usage_stats::facts::Fact>::read(r, id, out.fact);
}
