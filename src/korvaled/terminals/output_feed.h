#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

// What a terminal's pseudo-terminal reader hands over, waiting for the
// terminal's feed thread: chunks of output and, last, the exit.
//
// Feeding the screen model costs more than reading the terminal, so the two
// run on different threads: the reader only copies each chunk in here and
// goes back to reading, while the feed thread feeds the model, numbers and
// sends the records and observes them for attention, in the order the
// chunks came. The queue holds a bounded number of bytes; a reader that gets
// ahead waits, which slows the program down as a slow reader would.
namespace korvaled::terminals {

struct FeedItem {
  std::vector<std::uint8_t> bytes;  // one chunk of output, unless this is the exit
  struct Exit {
    std::uint32_t code = 0;
    bool success = false;
  };
  std::optional<Exit> exit;
};

class OutputFeed {
 public:
  // `max_chunk`: the most bytes pop() joins into one chunk.
  OutputFeed(size_t max_bytes, size_t max_chunk) : max_bytes_(max_bytes), max_chunk_(max_chunk) {}

  // Queues a chunk, waiting while the queue is full. False once closed.
  bool push(FeedItem item);
  // The oldest item, waiting for one; nothing once closed. Chunks of output
  // queued behind it are joined to it up to `max_chunk` bytes.
  std::optional<FeedItem> pop();
  // Marks the item taken by the last pop() as dealt with.
  void finished();
  // Waits until every item pushed so far has been dealt with (or the feed
  // is closed).
  void wait_idle();
  // Drops what is queued and wakes everybody; pushes fail from now on.
  void close();

 private:
  const size_t max_bytes_;
  const size_t max_chunk_;
  std::mutex mutex_;
  std::condition_variable not_empty_;  // the feed thread waits here
  std::condition_variable not_full_;   // the reader waits here
  std::condition_variable idle_;       // wait_idle() waits here
  std::deque<FeedItem> items_;
  size_t bytes_ = 0;
  std::uint64_t pushed_ = 0;
  std::uint64_t finished_ = 0;
  std::uint64_t merged_ = 0;  // items joined into the one being worked on
  bool closed_ = false;
};

}  // namespace korvaled::terminals
