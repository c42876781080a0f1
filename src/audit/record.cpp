/*
 * Writes and checks the lines of the chain. make_record and hash_matches have to agree byte for
 * byte on the text that is hashed: the line up to its hash member, closed with a "}".
 */
#include "audit/record.h"

#include <fmt/format.h>

#include "platform/json/json.h"

namespace audit {
namespace {

struct LinkFields {
  uint64_t seq = 0;
  std::string prev;
  std::string hash;
};

}  // namespace
}  // namespace audit

template <>
struct json::Describe<audit::LinkFields> {
  static constexpr auto record = json::record<audit::LinkFields>("Record", json::field("seq", &audit::LinkFields::seq),
                                                                 json::field("prev", &audit::LinkFields::prev),
                                                                 json::field("hash", &audit::LinkFields::hash));
};

namespace audit {

Record make_record(uint64_t seq, int64_t time_ms, Action action, std::string_view prev) {
  std::string line =
      fmt::format(R"({{"seq":{},"time_ms":{},"action":{},"prev":"{}")", seq, time_ms, action.to_json(), prev);
  // The line still lacks its closing brace here, so the hash can be appended as the last member
  // once it is known.
  std::string hash = sha256_hex(line + "}");
  line += fmt::format(R"(,"hash":"{}"}})", hash);
  return Record{seq, time_ms, std::move(action), std::string(prev), std::move(hash), std::move(line)};
}

// Upper-case digits are refused, in step with the lower-case form that sha256_hex gives.
bool is_hex_hash(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<ChainLink> read_link(std::string_view line) {
  auto fields = json::read<LinkFields>(line);
  if (!fields || !is_hex_hash(fields->prev) || !is_hex_hash(fields->hash)) return std::nullopt;
  return ChainLink{fields->seq, std::move(fields->prev), std::move(fields->hash)};
}

bool hash_matches(std::string_view line, std::string_view hash) {
  const std::string tail = fmt::format(R"(,"hash":"{}"}})", hash);
  if (!line.ends_with(tail)) return false;
  // With a 64-digit hash the tail is 75 bytes: 9 up to the opening quote, the digits, then a quote
  // and a brace. Cutting it off and adding "}" gives back what make_record hashed.
  std::string hashed(line.substr(0, line.size() - tail.size()));
  hashed += '}';
  return sha256_hex(hashed) == hash;
}

}  // namespace audit
