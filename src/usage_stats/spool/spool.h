#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "platform/sys/error.h"
#include "usage_stats/facts/fact.h"

// The host service's numbered log of fact lines: segment files of bounded
// size named by their first sequence number, and meta.json with the spool's
// random id and where numbering may go on after a lost newest file.
//
// Numbers are never handed out twice within one spool, across restarts and
// torn or lost files too. No locks: its one owner (the collector) calls it
// under the statistics service's lock. Folders are 0700 and files 0600.
namespace usage_stats::spool {

inline constexpr uint64_t kDefaultMaxFileBytes = 4 * 1024 * 1024;

struct Meta {
  std::string spool_id;
  int64_t created_ms = 0;
  uint64_t newest_first = 0;  // first number of the newest segment; 0 before one exists
  uint64_t reserved_to = 0;   // no line of the newest segment goes beyond this
  friend bool operator==(const Meta&, const Meta&) = default;
};

struct Segment {
  std::filesystem::path path;
  uint64_t first_seq = 0;
  uint64_t last_seq = 0;  // first_seq - 1 while it holds no line
  uint64_t bytes = 0;
  int64_t written_ms = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// What drop_oldest removed: its numbers and the times of its facts.
struct DroppedFile {
  uint64_t seq_from = 0;
  uint64_t seq_to = 0;
  int64_t from_ms = 0;
  int64_t to_ms = 0;
  friend bool operator==(const DroppedFile&, const DroppedFile&) = default;
};

// Lines that open found unreadable beyond repair and removed: the owner
// reports them as a gap, so a consumer knows they will never come.
struct LostLines {
  uint64_t seq_from = 0;
  uint64_t seq_to = 0;
  int64_t at_ms = 0;  // when the file holding them was last written
  friend bool operator==(const LostLines&, const LostLines&) = default;
};

class Spool {
 public:
  // A new empty spool with a new id; whatever the folder held is removed.
  static sys::Result<Spool> create(const std::filesystem::path& folder, int64_t now_ms);

  // The spool in `folder`, its torn last lines cut off. Nothing when the
  // folder holds no spool: no folder, or no meta.json and no segment file
  // (that folder is removed). A missing or unreadable meta.json beside
  // segment files is rebuilt from them under a new id, so no unread line
  // is deleted for it.
  static sys::Result<std::optional<Spool>> open(const std::filesystem::path& folder);

  // Appends one line per envelope, numbered on from next_seq, with one data
  // sync per segment file touched. Gives the number of the last line
  // (next_seq - 1; unchanged by an empty list). All or nothing: after a
  // failure (a full disk, say) none of the lines is left in the spool, also
  // when some of them had reached a file, so the caller may append them
  // again without doubling any.
  sys::Result<uint64_t> append(const std::vector<facts::Envelope>& envelopes, int64_t now_ms);

  // Removes the oldest segment file; nothing with fewer than two.
  sys::Result<std::optional<DroppedFile>> drop_oldest();
  // Removes the oldest segment files whose lines are all at most `seq`,
  // never the newest; gives how many.
  sys::Result<size_t> drop_through(uint64_t seq);

  const std::filesystem::path& folder() const { return folder_; }
  const std::string& spool_id() const { return meta_.spool_id; }
  int64_t created_ms() const { return meta_.created_ms; }
  const std::vector<Segment>& segments() const { return segments_; }
  uint64_t next_seq() const { return next_seq_; }
  uint64_t max_file_bytes() const { return max_file_bytes_; }
  void set_max_file_bytes(uint64_t bytes) { max_file_bytes_ = bytes < 1 ? 1 : bytes; }
  // New segment files started because the newest was full (not stored).
  uint64_t rolls() const { return rolls_; }
  // What open had to give up (each also logged as an error).
  const std::vector<LostLines>& lost() const { return lost_; }

 private:
  Spool() = default;
  sys::Result<void> write_meta() const;
  sys::Result<void> start_segment(int64_t now_ms);
  sys::Result<uint64_t> append_all(const std::vector<facts::Envelope>& envelopes, int64_t now_ms);
  // The description, segments and numbering as they are now, and the spool
  // put back to such a copy after a failed append.
  Spool snapshot() const;
  void take_back(const Spool& was);

  std::filesystem::path folder_;
  Meta meta_;
  std::vector<Segment> segments_;
  uint64_t next_seq_ = 1;
  uint64_t max_file_bytes_ = kDefaultMaxFileBytes;
  uint64_t rolls_ = 0;
  std::vector<LostLines> lost_;
};

// meta.json's text (compact) and its reader: "spool_id" and "created_ms"
// required, the two numbers 0 when missing, white space only after it.
std::string encode_meta(const Meta& meta);
std::expected<Meta, json::Error> decode_meta(std::string_view text);

}  // namespace usage_stats::spool

template <>
struct json::Describe<usage_stats::spool::Meta> {
  using T = usage_stats::spool::Meta;
  static constexpr auto record =
      json::record<T>("Meta", json::field("spool_id", &T::spool_id), json::field("created_ms", &T::created_ms),
                      json::field("newest_first", &T::newest_first, json::Default),
                      json::field("reserved_to", &T::reserved_to, json::Default));
};
