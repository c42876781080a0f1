#include "korvaled/server/outbound.h"

#include "diag/logging.h"

namespace korvaled::server {

bool OutboundChannel::send(Outbound item) {
  const bool frame = std::holds_alternative<FrameItem>(item);
  if (frame && frames_.fetch_add(1) >= kMaxFramesQueued) {
    frames_.fetch_sub(1);
    if (!overflowed_.exchange(true)) {
      diag::warn("korvaled::server", "connection closed: its desktop reads nothing of what it is sent",
                 {{"frames", kMaxFramesQueued}});
      items_.close();
      if (on_overflow_) on_overflow_();
    }
    return false;
  }
  if (items_.send(std::move(item))) return true;
  if (frame) frames_.fetch_sub(1);
  return false;
}

bool OutboundChannel::forward(terminals::RecordMessage message) {
  auto* cut = std::get_if<terminals::StreamCut>(&message);
  if (cut == nullptr) return send(std::move(std::get<terminals::LiveRecord>(message)));
  const terminals::ViewerStream* stream = cut->stream.get();
  const std::uint64_t generation = stream->generation();
  const std::vector<Outbound> dropped = items_.remove_if([&](const Outbound& item) {
    const auto* record = std::get_if<RecordItem>(&item);
    return record != nullptr && record->stream.get() == stream && record->generation != generation;
  });
  size_t cost = 0;
  for (const auto& item : dropped) cost += terminals::queued_cost(std::get<RecordItem>(item).record);
  stream->bound().give_back(cost);
  return send(std::move(*cut));
}

}  // namespace korvaled::server
