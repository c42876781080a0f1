#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audit/action.h"
#include "platform/hash/sha256.h"

// The audit log is a JSON-lines file, one record a line, each record chained
// to the one before by a SHA-256 hash:
//
//   {"seq":7,"time_ms":1700000000000,"action":{"kind":"task_sent",…},"prev":"<64 hex>","hash":"<64 hex>"}
//
// `seq` counts from 1; `prev` is the previous record's hash (64 "0"s for the
// first); `hash` is the lower-case hex SHA-256 of the line's bytes before
// ",\"hash\":" followed by "}". Checking hashes the slice of the line as it
// stands, never a re-serialisation, and requires the line to end exactly
// with the hash member.
namespace audit {

inline constexpr std::string_view kZeroHash = "0000000000000000000000000000000000000000000000000000000000000000";

struct Record {
  uint64_t seq = 0;
  int64_t time_ms = 0;
  Action action;
  std::string prev;
  std::string hash;
  std::string line;  // as written, without the "\n"
};

// The chain's hash (lower-case hex SHA-256).
using hash::sha256_hex;

// The record for these values, its line and hash computed.
Record make_record(uint64_t seq, int64_t time_ms, Action action, std::string_view prev);

// What a line says of its place in the chain, if it reads as a record: an
// object with a non-negative integer "seq" and 64-hex "prev" and "hash".
struct ChainLink {
  uint64_t seq = 0;
  std::string prev;
  std::string hash;
};
std::optional<ChainLink> read_link(std::string_view line);

// Whether the line ends in its own "hash" member and that hash is the hash
// of the rest of the line.
bool hash_matches(std::string_view line, std::string_view hash);

bool is_hex_hash(std::string_view text);

}  // namespace audit
