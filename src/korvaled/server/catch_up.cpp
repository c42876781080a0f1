/*
 * Keeps a connection's lagging streams without duplicates and moves each forward by at most one
 * message per step.
 */
#include "korvaled/server/catch_up.h"

#include <algorithm>

#include "korvaled/terminals/terminal.h"

namespace korvaled::server {

void CatchUps::add(CatchUpItem cut) {
  const bool known = std::any_of(streams_.begin(), streams_.end(),
                                 [&](const CatchUpItem& s) { return s.stream == cut.stream; });
  if (!known) streams_.push_back(std::move(cut));
}

bool CatchUps::step(SocketBuffer& out, std::uint64_t epoch) {
  for (auto it = streams_.begin(); it != streams_.end();) {
    terminals::CatchUpStep next;
    // An item with no terminal counts as ended, so it is erased below.
    next.ended = it->terminal == nullptr;
    if (it->terminal) next = it->terminal->catch_up(*it->stream, epoch);
    if (next.message &&
        !write_unflushed(out, make_frame(epoch, std::nullopt, host_wire::body::TerminalRecords{std::move(*next.message)}))) {
      return false;
    }
    // Checked after the write, so a last message is buffered before its stream goes.
    if (next.live || next.ended) {
      it = streams_.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

}  // namespace korvaled::server
