#pragma once

#include <cstdint>
#include <vector>

#include "korvaled/server/connection_writer.h"
#include "korvaled/server/outbound.h"

// The streams of one connection that fell behind, which its writer brings
// up to date from their terminals' rings (korvaled/terminals/viewer_stream.h).
// Writer thread only; a step takes each terminal's `live` lock in turn while
// the writer holds nothing else, and holds each terminal until its stream is
// live again, so that a terminal closed meanwhile still delivers its end.
namespace korvaled::server {

class CatchUps {
 public:
  // A stream that was cut; a stream already catching up stays as it is.
  void add(CatchUpItem cut);
  bool empty() const { return streams_.empty(); }

  // One step of each stream: its next message buffered, unflushed. A
  // stream leaves once live again, or once it is no longer subscribed.
  // False when the writer must stop.
  bool step(SocketBuffer& out, std::uint64_t epoch);

 private:
  std::vector<CatchUpItem> streams_;
};

}  // namespace korvaled::server
