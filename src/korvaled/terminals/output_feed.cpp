#include "korvaled/terminals/output_feed.h"

namespace korvaled::terminals {

bool OutputFeed::push(FeedItem item) {
  std::unique_lock lock(mutex_);
  // The exit never waits: it comes once, after the last chunk.
  if (!item.exit) not_full_.wait(lock, [&] { return closed_ || bytes_ < max_bytes_; });
  if (closed_) return false;
  bytes_ += item.bytes.size();
  items_.push_back(std::move(item));
  ++pushed_;
  not_empty_.notify_one();
  return true;
}

std::optional<FeedItem> OutputFeed::pop() {
  std::unique_lock lock(mutex_);
  not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
  if (closed_) return std::nullopt;
  FeedItem item = std::move(items_.front());
  items_.pop_front();
  // Output that piled up while the last chunk was being fed goes on as one
  // chunk (at most one record's worth): the per-chunk work is paid once.
  if (!item.exit) {
    size_t merged = item.bytes.size();
    size_t count = 0;
    for (const auto& next : items_) {
      if (next.exit || merged + next.bytes.size() > max_chunk_) break;
      merged += next.bytes.size();
      ++count;
    }
    if (count > 0) {
      item.bytes.reserve(merged);
      for (; count > 0; --count) {
        item.bytes.insert(item.bytes.end(), items_.front().bytes.begin(), items_.front().bytes.end());
        items_.pop_front();
        ++merged_;
      }
    }
  }
  bytes_ -= item.bytes.size();
  not_full_.notify_one();
  return item;
}

void OutputFeed::finished() {
  std::lock_guard lock(mutex_);
  finished_ += 1 + merged_;
  merged_ = 0;
  idle_.notify_all();
}

void OutputFeed::wait_idle() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = pushed_;
  idle_.wait(lock, [&] { return closed_ || finished_ >= target; });
}

void OutputFeed::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  items_.clear();
  bytes_ = 0;
  not_empty_.notify_all();
  not_full_.notify_all();
  idle_.notify_all();
}

}  // namespace korvaled::terminals
