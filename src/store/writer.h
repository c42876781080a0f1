#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "platform/sys/channel.h"

// The document writer: takes the finished bytes of documents from any
// thread, keeps only the newest bytes of each file, and writes them with
// write_atomic on a thread of its own ("korvale-workspace-writer") once the
// saves have paused for the delay, when flushed, or when the writer is
// dropped. The scheduling thread never waits for the disk. Documents are
// the user's own (canvas contents, project paths): each file is written
// 0600 and every folder the writer makes 0700.
//
// A write that fails is kept and tried again after the delay, backing off
// (doubling up to kMaxRetryPause) while it keeps failing; newer bytes for the
// same path replace it. Every attempt, failed or not, sends a WriteReport.
//
// A file that was loaded as newer than this build can be marked read-only
// (mark_read_only): while a mark on it lives, saves of that path are refused
// with a report instead of being written.
namespace store::writer {

inline constexpr const char* kThreadName = "korvale-workspace-writer";
inline constexpr std::chrono::milliseconds kMaxRetryPause{30000};

// The outcome of one write attempt.
struct WriteReport {
  std::filesystem::path path;
  std::optional<std::string> error;  // absent on success
};

// The receiving end of the write reports. Dropping it discards later
// reports; it sees the end once the writer thread has ended.
class ReportReceiver {
 public:
  explicit ReportReceiver(sys::ChannelPtr<WriteReport> channel) : channel_(std::move(channel)) {}
  ReportReceiver(ReportReceiver&&) noexcept = default;
  ReportReceiver& operator=(ReportReceiver&&) noexcept = default;
  ~ReportReceiver() {
    if (channel_) channel_->close();
  }

  std::optional<WriteReport> recv() { return channel_->recv(); }
  std::optional<WriteReport> try_recv() { return channel_->try_recv(); }
  template <typename Rep, typename Period>
  std::optional<WriteReport> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return channel_->recv_for(timeout);
  }

 private:
  sys::ChannelPtr<WriteReport> channel_;
};

namespace detail {
struct Write {
  std::filesystem::path path;
  std::string bytes;
};
struct Flush {
  sys::OneShot<bool>::Sender ack;  // true when nothing is left unwritten
};
struct Mark {
  std::filesystem::path path;
  bool on = true;
};
using Msg = std::variant<Write, Flush, Mark>;
}  // namespace detail

// While it lives, saves of its path are refused. Dropping it lifts the mark
// for saves scheduled after the drop.
class ReadOnlyMark {
 public:
  ReadOnlyMark() = default;
  ReadOnlyMark(sys::ChannelPtr<detail::Msg> inbox, std::filesystem::path path)
      : inbox_(std::move(inbox)), path_(std::move(path)) {}
  ReadOnlyMark(ReadOnlyMark&& other) noexcept = default;
  ReadOnlyMark& operator=(ReadOnlyMark&& other) noexcept {
    if (this != &other) {
      release();
      inbox_ = std::move(other.inbox_);
      path_ = std::move(other.path_);
    }
    return *this;
  }
  ReadOnlyMark(const ReadOnlyMark&) = delete;
  ReadOnlyMark& operator=(const ReadOnlyMark&) = delete;
  ~ReadOnlyMark() { release(); }

  const std::filesystem::path& path() const { return path_; }
  void release();

 private:
  sys::ChannelPtr<detail::Msg> inbox_;
  std::filesystem::path path_;
};

class DocumentWriter {
 public:
  struct Started;

  // Starts the writer thread. When it cannot start, the writer drops every
  // save and every flush answers false.
  static Started start(std::chrono::milliseconds delay);

  DocumentWriter(DocumentWriter&&) noexcept = default;
  DocumentWriter& operator=(DocumentWriter&&) = delete;
  DocumentWriter(const DocumentWriter&) = delete;
  DocumentWriter& operator=(const DocumentWriter&) = delete;

  // Flushes (up to 2 s), then closes the inbox and waits until the thread has
  // written what is still pending and ended.
  ~DocumentWriter();

  // Hands the complete new contents of `path` to the writer. Never blocks,
  // never fails: without a running thread the save is dropped.
  void schedule(std::filesystem::path path, std::string bytes) const;

  // Writes everything pending now. True when the thread answered within
  // `limit` that nothing is left unwritten; false when a write failed (it
  // stays pending), on time-out, or when the thread is gone.
  bool flush(std::chrono::milliseconds limit) const;

  // Marks `path` as holding a document newer than this build: see above.
  [[nodiscard]] ReadOnlyMark mark_read_only(std::filesystem::path path) const;

 private:
  DocumentWriter() = default;

  sys::ChannelPtr<detail::Msg> tx_;
  std::thread thread_;
};

struct DocumentWriter::Started {
  DocumentWriter writer;
  ReportReceiver reports;
};

}  // namespace store::writer

namespace store {
using writer::DocumentWriter;
using writer::ReadOnlyMark;
using writer::ReportReceiver;
using writer::WriteReport;
}  // namespace store
