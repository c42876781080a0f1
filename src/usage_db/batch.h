#pragma once

#include <cstdint>
#include <string>

#include "usage_stats/facts/fact.h"

// What a pulled batch brings and what its ingest did with it.
namespace usage_db {

// One line of a host's batch: its spool sequence number and its fact.
struct Line {
  uint64_t seq = 0;
  usage_stats::facts::Fact fact;
};

// How the lines of one batch went; every line counts in exactly one field.
struct Ingested {
  uint64_t stored = 0;   // inserted, or changed a stored row
  uint64_t known = 0;    // at or below the cursor, or stored already unchanged
  uint64_t outside = 0;  // outside every enabled period
  uint64_t late = 0;     // a call older than the roll-up horizon, not stored
  friend bool operator==(const Ingested&, const Ingested&) = default;
};

// Where a host's pulls stand: the spool its sequence numbers count in, and
// the last one taken from it.
struct HostCursor {
  std::string spool_id;
  uint64_t last_seq = 0;
  friend bool operator==(const HostCursor&, const HostCursor&) = default;
};

}  // namespace usage_db
