#pragma once

// How one queued input item travels to the host: its bytes cut into chunks
// that each fit one frame, in order, each with a sequence number of its own.
// The bytes were encoded once for the terminal before they were queued (a
// paste has its bracket marks at its two ends only), so cutting them
// changes nothing the terminal receives.
//
//   InputSeq seqs;                                   // one per input thread
//   InputChunks chunks(item, seqs);
//   while (auto op = chunks.next()) {
//     if (!send(*op)) break;                         // no chunk after a lost one
//   }

#include <cstddef>
#include <cstdint>
#include <optional>

#include "host_wire/terminal.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace korvale_desktop::machines::terminal_hub {

// The sequence numbers of one input thread. The host keeps the highest
// number it wrote for each desktop and terminal and skips any number not
// above it: so each chunk gets a number above every earlier one, and a
// chunk sent again under its own number is written once.
class InputSeq {
 public:
  // Microseconds of the wall clock, saturating (1 before the epoch), or one
  // more than the last number when the clock stands still or went back;
  // the first number of a new connection thus lies above the last of an
  // earlier one unless the clock went back.
  std::uint64_t next();
  // The same for a given reading of the clock.
  std::uint64_t next_at(std::uint64_t now_micros);

 private:
  std::uint64_t last_ = 0;
};

// The input operations of one item: chunks of at most `chunk_bytes`, the
// whole item in order; an empty item is one empty chunk. Only the last
// chunk carries `submit`, so the host presses Enter after all of it.
class InputChunks {
 public:
  InputChunks(const InputItem& item, InputSeq& seqs, std::size_t chunk_bytes = host_wire::terminal::op::kMaxInputChunk);

  // The next chunk, numbered as it is taken; nothing after the last.
  std::optional<host_wire::terminal::op::Input> next();

 private:
  const InputItem& item_;
  InputSeq& seqs_;
  std::size_t chunk_bytes_;
  std::size_t offset_ = 0;
  bool started_ = false;
};

}  // namespace korvale_desktop::machines::terminal_hub
