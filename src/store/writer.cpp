/*
 * Funnels saves, flushes and read-only marks from the callers' threads through one channel to a
 * single thread, which alone touches the pending bytes and the mark counts, so neither needs a
 * lock. That thread sleeps until the next message or the nearest due time, writes what is due and
 * reports the outcome. Messages take effect in the order they are received, which is why a flush
 * covers the saves sent before it. Closing the inbox ends the loop after one last pass over
 * everything pending.
 */
#include "store/writer.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <system_error>

#include <spdlog/spdlog.h>

#include "platform/sys/atomic_file.h"
#include "store/path_text.h"
#include "store/store_error.h"

namespace store::writer {
namespace {

using Clock = std::chrono::steady_clock;

struct Pending {
  std::filesystem::path path;
  std::string bytes;
  // Fresh bytes wait for the quiet period; bytes whose write failed wait for
  // `retry_at` instead.
  bool fresh = true;
  // Newer bytes leave this count alone, so the back-off keeps growing until a write succeeds and
  // the entry is erased.
  unsigned failures = 0;
  Clock::time_point retry_at{};
};

class WriterThread {
 public:
  WriterThread(std::chrono::milliseconds delay, sys::ChannelPtr<detail::Msg> inbox,
               sys::ChannelPtr<WriteReport> reports)
      : delay_(delay), inbox_(std::move(inbox)), reports_(std::move(reports)) {}

  void run() {
    for (;;) {
      std::optional<detail::Msg> msg;
      sys::RecvStatus status = sys::RecvStatus::Ok;
      // Worked out anew on each round, because a save moves the quiet period and a write removes
      // an entry or sets its retry time.
      if (auto wake = next_wake()) {
        msg = inbox_->recv_until(*wake, &status);
      } else {
        // With nothing pending there is no time to wake for, and an empty answer can only mean
        // that the inbox was closed.
        msg = inbox_->recv();
        if (!msg) status = sys::RecvStatus::Closed;
      }
      if (msg) {
        std::visit([this](auto& m) { handle(m); }, *msg);
      } else if (status == sys::RecvStatus::Closed) {
        // Last chance: what fails now is reported and given up.
        write_due(/*everything=*/true);
        return;
      } else {
        write_due(/*everything=*/false);
      }
    }
  }

 private:
  void handle(detail::Write& m) {
    // Keyed by path_key, so that different spellings of one file share an entry.
    Pending& entry = pending_[path_key(m.path)];
    entry.path = std::move(m.path);
    entry.bytes = std::move(m.bytes);
    entry.fresh = true;
    // One deadline serves all fresh entries: with a delay of 200 ms, saves of two files at 0 and
    // 150 ms are both due at 350 ms.
    quiet_until_ = Clock::now() + delay_;
  }

  void handle(detail::Flush& m) {
    write_due(/*everything=*/true);
    // A refused save is erased just like a written one, so only failed writes make this false.
    m.ack.send(pending_.empty());
  }

  void handle(detail::Mark& m) {
    const std::string key = path_key(m.path);
    if (m.on) {
      // Marks are counted: after two marks on one path, the first release leaves 1 and the second
      // erases the key.
      ++read_only_[key];
    } else if (auto it = read_only_.find(key); it != read_only_.end() && --it->second == 0) {
      read_only_.erase(it);
    }
  }

  // When the thread must wake next without a message: the end of the quiet
  // period for fresh bytes, or the earliest retry.
  std::optional<Clock::time_point> next_wake() const {
    std::optional<Clock::time_point> wake;
    for (const auto& [key, entry] : pending_) {
      // Must pick the same time as the test in write_due; otherwise the thread would wake with
      // nothing due, or sleep past a due entry.
      const Clock::time_point at = entry.fresh ? quiet_until_ : entry.retry_at;
      if (!wake || at < *wake) wake = at;
    }
    return wake;
  }

  // Tries each due entry once per pass; a failed one stays for a later pass. `everything` also
  // overrides retry pauses that are still running.
  void write_due(bool everything) {
    const Clock::time_point now = Clock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
      Pending& entry = it->second;
      const bool due = everything || (entry.fresh ? quiet_until_ <= now : entry.retry_at <= now);
      if (!due) {
        ++it;
        continue;
      }
      if (read_only_.contains(it->first)) {
        // Never replace a document this build cannot represent; the bytes
        // are given up, not kept for later.
        report(entry.path, StoreError::read_only_newer(entry.path).text());
        // `entry` refers into the map, so its report has to be sent before this erase.
        it = pending_.erase(it);
        continue;
      }
      auto written = sys::write_private(entry.path, entry.bytes);
      if (written) {
        report(entry.path, std::nullopt);
        it = pending_.erase(it);
        continue;
      }
      report(entry.path, written.error().text());
      entry.fresh = false;
      ++entry.failures;
      // The clock is read again so that a slow write does not eat into the pause.
      entry.retry_at = Clock::now() + retry_pause(entry.failures);
      ++it;
    }
  }

  // The delay after the first failure, doubling with each further one.
  std::chrono::milliseconds retry_pause(unsigned failures) const {
    // The 10 ms floor keeps a zero delay from retrying without pause. With a delay of 1 s the
    // pauses are 1, 2, 4, 8, 16 and then 30 s, the doubled 32 being cut; a delay above
    // kMaxRetryPause is used unchanged.
    auto pause = std::max(delay_, std::chrono::milliseconds(10));
    for (unsigned i = 1; i < failures && pause < kMaxRetryPause; ++i) pause *= 2;
    return std::min(pause, std::max(kMaxRetryPause, delay_));
  }

  void report(const std::filesystem::path& path, std::optional<std::string> error) {
    if (error) spdlog::warn("document write failed path={:?} error={:?}", display(path), *error);
    reports_->send(WriteReport{path, std::move(error)});
  }

  const std::chrono::milliseconds delay_;
  sys::ChannelPtr<detail::Msg> inbox_;
  sys::ChannelPtr<WriteReport> reports_;
  std::map<std::string, Pending> pending_;
  std::map<std::string, unsigned> read_only_;
  Clock::time_point quiet_until_{};
};

void name_this_thread() {
  // The kernel keeps 15 bytes of a thread's name.
  const std::string name = std::string(kThreadName).substr(0, 15);
  // A name over the limit would be refused, not shortened, hence the cut above.
  pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace

void ReadOnlyMark::release() {
  // The reset below makes later calls, the destructor's included, do nothing.
  if (!inbox_) return;
  inbox_->send(detail::Mark{std::move(path_), false});
  inbox_.reset();
}

DocumentWriter::Started DocumentWriter::start(std::chrono::milliseconds delay) {
  DocumentWriter writer;
  writer.tx_ = sys::make_channel<detail::Msg>();
  auto reports = sys::make_channel<WriteReport>();
  try {
    // The thread holds the channels themselves and never the writer, so the writer can be moved
    // while it runs.
    writer.thread_ = std::thread([delay, inbox = writer.tx_, reports] {
      name_this_thread();
      try {
        WriterThread(delay, inbox, reports).run();
      } catch (const std::exception& e) {
        spdlog::error("document writer stopped error={:?}", e.what());
      }
      // Saves and flushes that come after this are refused at once.
      inbox->close();
      reports->close();
    });
  } catch (const std::system_error& e) {
    spdlog::error("document writer not started error={:?}", e.what());
    writer.tx_->close();
    reports->close();
  }
  return Started{std::move(writer), ReportReceiver(std::move(reports))};
}

DocumentWriter::~DocumentWriter() {
  if (tx_) {
    flush(std::chrono::seconds(2));
    // Has to come before the join: an open inbox would keep the thread in its loop.
    tx_->close();
    tx_.reset();
  }
  if (thread_.joinable()) thread_.join();
}

void DocumentWriter::schedule(std::filesystem::path path, std::string bytes) const {
  if (tx_) tx_->send(detail::Write{std::move(path), std::move(bytes)});
}

bool DocumentWriter::flush(std::chrono::milliseconds limit) const {
  if (!tx_) return true;
  sys::OneShot<bool> ack;
  if (!tx_->send(detail::Flush{ack.sender()})) return false;
  const auto now = Clock::now();
  std::optional<bool> answer;
  // A limit too far off to be a point in time means no limit.
  if (limit > std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)) {
    answer = ack.wait();
  } else {
    answer = ack.wait_until(now + limit);
  }
  return answer.value_or(false);
}

ReadOnlyMark DocumentWriter::mark_read_only(std::filesystem::path path) const {
  // The message gets a copy of the path because the mark needs it again to lift itself. If the
  // send is refused, the mark returned is empty and its release does nothing.
  if (!tx_ || !tx_->send(detail::Mark{path, true})) return ReadOnlyMark();
  return ReadOnlyMark(tx_, std::move(path));
}

}  // namespace store::writer
