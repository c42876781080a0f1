#include "usage_stats/spool/spool.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include <spdlog/spdlog.h>

#include "platform/sys/append_file.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/fd.h"
#include "platform/sys/folders.h"
#include "platform/sys/random.h"
#include "store/file_io.h"
#include "usage_stats/spool/line.h"

namespace usage_stats::spool {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMetaName = "meta.json";

sys::Result<void> remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(sys::Error::from(ec, "remove " + path.string()));
  return {};
}

sys::Result<void> remove_one(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return std::unexpected(sys::Error::from(ec, "remove " + path.string()));
  return {};
}

int64_t modified_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Calls `each` with every non-empty piece between line feeds, the last
// piece too when it has no line feed.
template <typename F>
void for_each_line(std::string_view bytes, F&& each) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    if (end > start) each(bytes.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string encode_meta(const Meta& meta) { return json::write(meta); }

std::expected<Meta, json::Error> decode_meta(std::string_view text) { return json::read<Meta>(text); }

sys::Result<void> Spool::write_meta() const { return sys::write_private(folder_ / kMetaName, encode_meta(meta_)); }

sys::Result<Spool> Spool::create(const fs::path& folder, int64_t now_ms) {
  if (auto removed = remove_tree(folder); !removed) return std::unexpected(removed.error());
  if (auto made = sys::make_folders(folder, sys::kPrivateFolderMode); !made) return std::unexpected(made.error());
  auto id = sys::random_uuid(sys::UuidForm::Grouped);
  if (!id) return std::unexpected(id.error());
  Spool spool;
  spool.folder_ = folder;
  spool.meta_ = Meta{*id, now_ms, 0, 0};
  if (auto written = spool.write_meta(); !written) return std::unexpected(written.error());
  return spool;
}

sys::Result<std::optional<Spool>> Spool::open(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::optional<Spool>();

  std::optional<Meta> meta;
  if (auto text = store::read_file(folder / kMetaName); text && *text) {
    if (auto parsed = decode_meta(**text)) meta = std::move(*parsed);
  }

  std::vector<uint64_t> numbers;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(sys::Error::from(ec, "list " + folder.string()));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;  // an entry that cannot be read is skipped
    if (auto n = parse_segment_name(it->path().filename().string())) numbers.push_back(*n);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

  if (!meta && numbers.empty()) {
    if (auto removed = remove_tree(folder); !removed) return std::unexpected(removed.error());
    return std::optional<Spool>();
  }

  Spool spool;
  spool.folder_ = folder;
  const bool rebuild = !meta;
  if (rebuild) {
    // The description is gone but lines are not: keep every line and number
    // on under a new id, so consumers read this spool from its start again
    // rather than lose what they had not read.
    auto id = sys::random_uuid(sys::UuidForm::Grouped);
    if (!id) return std::unexpected(id.error());
    meta = Meta{*id, modified_ms(folder / segment_name(numbers.front())), 0, 0};
    spdlog::warn("usage spool description unreadable, rebuilt from its segment files folder={:?} spool_id={:?}",
                 folder.string(), *id);
  }
  spool.meta_ = *meta;

  for (size_t k = 0; k < numbers.size(); ++k) {
    const uint64_t first = numbers[k];
    const fs::path path = folder / segment_name(first);
    auto content = store::read_file(path);
    if (!content) return std::unexpected(content.error());
    if (!*content) continue;  // not under its twenty-digit name: not a segment of this spool
    const std::string& bytes = **content;
    const size_t last_feed = bytes.rfind('\n');
    const size_t whole = last_feed == std::string::npos ? 0 : last_feed + 1;
    if (bytes.size() > whole) {
      auto file = sys::AppendFile::open(path, whole);
      if (!file) return std::unexpected(file.error());
    }
    const std::string_view kept(bytes.data(), whole);

    std::optional<uint64_t> last;
    uint64_t lines = 0;
    for_each_line(kept, [&](std::string_view line) {
      ++lines;
      if (auto seq = seq_of(line)) last = *seq;
    });
    if (!last) {
      if (lines > 0) {
        // Complete lines that no reader can number are facts nobody will
        // get: say so loudly and leave a record for the owner to report.
        const LostLines lost{first, saturating_add(first, lines - 1), modified_ms(path)};
        spdlog::error("usage spool lines lost: segment file unreadable path={:?} seq_from={} seq_to={}", path.string(),
                      lost.seq_from, lost.seq_to);
        spool.lost_.push_back(lost);
      }
      if (auto removed = remove_one(path); !removed) return std::unexpected(removed.error());
      continue;
    }
    spool.segments_.push_back(Segment{path, first, *last, whole, modified_ms(path)});
  }

  // After the highest number any file holds, not just the newest: a damaged
  // older file must not make a number come round twice.
  spool.next_seq_ = 1;
  for (const Segment& s : spool.segments_) spool.next_seq_ = std::max(spool.next_seq_, saturating_add(s.last_seq, 1));
  const Meta& m = spool.meta_;
  const bool newest_found = std::any_of(spool.segments_.begin(), spool.segments_.end(),
                                        [&](const Segment& s) { return s.first_seq == m.newest_first; });
  if (m.newest_first != 0 && !newest_found) spool.next_seq_ = std::max(spool.next_seq_, m.reserved_to);

  if (rebuild) {
    if (!spool.segments_.empty()) {
      spool.meta_.newest_first = spool.segments_.back().first_seq;
      spool.meta_.reserved_to = saturating_add(saturating_add(spool.meta_.newest_first, spool.max_file_bytes_), 1);
    }
    if (auto written = spool.write_meta(); !written) return std::unexpected(written.error());
  }
  return std::optional<Spool>(std::move(spool));
}

sys::Result<void> Spool::start_segment(int64_t now_ms) {
  const fs::path path = folder_ / segment_name(next_seq_);
  {
    auto fd = sys::open_file(path.string(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!fd) return std::unexpected(fd.error());
  }
  meta_.newest_first = next_seq_;
  meta_.reserved_to = saturating_add(saturating_add(next_seq_, max_file_bytes_), 1);
  if (auto written = write_meta(); !written) return std::unexpected(written.error());
  segments_.push_back(Segment{path, next_seq_, next_seq_ - 1, 0, now_ms});
  return {};
}

sys::Result<uint64_t> Spool::append(const std::vector<facts::Envelope>& envelopes, int64_t now_ms) {
  const Spool was = snapshot();
  auto written = append_all(envelopes, now_ms);
  if (written) return written;
  take_back(was);
  return std::unexpected(written.error());
}

Spool Spool::snapshot() const {
  Spool was;
  was.meta_ = meta_;
  was.segments_ = segments_;
  was.next_seq_ = next_seq_;
  was.rolls_ = rolls_;
  return was;
}

void Spool::take_back(const Spool& was) {
  // The files first, newest first: only once every line of the failed
  // append is gone again may its numbers be handed out anew. Cutting works
  // on a full disk too.
  for (size_t k = segments_.size(); k-- > 0;) {
    const Segment& now = segments_[k];
    const bool existed = k < was.segments_.size();
    const uint64_t keep = existed ? was.segments_[k].bytes : 0;
    if (now.bytes == keep) continue;
    auto file = sys::AppendFile::open(now.path, keep);
    if (!file) {
      // The lines stay: what is in memory keeps describing them.
      spdlog::error("usage spool: lines of a failed append could not be taken back path={:?} error={:?}",
                    now.path.string(), file.error().text());
      return;
    }
    segments_[k].bytes = keep;
  }
  for (size_t k = was.segments_.size(); k < segments_.size(); ++k) {
    std::error_code ignored;  // an empty segment file is removed at the next open anyway
    fs::remove(segments_[k].path, ignored);
  }
  segments_ = was.segments_;
  next_seq_ = was.next_seq_;
  rolls_ = was.rolls_;
  if (!(meta_ == was.meta_)) {
    meta_ = was.meta_;
    // On a full disk this fails; numbering then goes on past the reserve
    // of the segment that was started, which is never a number used twice.
    (void)write_meta();
  }
}

sys::Result<uint64_t> Spool::append_all(const std::vector<facts::Envelope>& envelopes, int64_t now_ms) {
  size_t next = 0;
  while (next < envelopes.size()) {
    if (segments_.empty() || segments_.back().bytes >= max_file_bytes_) {
      if (!segments_.empty()) ++rolls_;
      if (auto started = start_segment(now_ms); !started) return std::unexpected(started.error());
    }
    Segment& newest = segments_.back();
    std::string buffer;
    uint64_t last = newest.last_seq;
    uint64_t seq = next_seq_;
    size_t taken = next;
    while (taken < envelopes.size() && buffer.size() + newest.bytes < max_file_bytes_) {
      if (seq == std::numeric_limits<uint64_t>::max()) break;
      buffer += facts::encode_line(seq, envelopes[taken]);
      last = seq;
      ++seq;
      ++taken;
    }
    if (buffer.empty()) return std::unexpected(sys::Error::other("usage spool has no sequence numbers left"));
    auto file = sys::AppendFile::open(newest.path, newest.bytes);
    if (!file) return std::unexpected(file.error());
    const auto written = file->append(buffer);
    // Counted as soon as any of it may be in the file, so a failure cuts it off.
    newest.bytes = file->size();
    if (!written) return std::unexpected(written.error());
    if (auto synced = file->sync(); !synced) return std::unexpected(synced.error());
    newest.last_seq = last;
    next_seq_ = seq;
    next = taken;
    newest.written_ms = now_ms;
  }
  return next_seq_ - 1;
}

sys::Result<std::optional<DroppedFile>> Spool::drop_oldest() {
  if (segments_.size() < 2) return std::optional<DroppedFile>();
  const Segment oldest = segments_.front();
  segments_.erase(segments_.begin());
  auto content = store::read_file(oldest.path);
  if (!content) return std::unexpected(content.error());
  std::optional<int64_t> from;
  std::optional<int64_t> to;
  if (*content) {
    for_each_line(**content, [&](std::string_view bytes) {
      auto line = Line::read(bytes);
      if (!line) return;
      auto fact = line->fact();
      if (!fact) return;
      const int64_t t = fact->order_ms();
      from = from ? std::min(*from, t) : t;
      to = to ? std::max(*to, t) : t;
    });
  }
  if (auto removed = remove_one(oldest.path); !removed) return std::unexpected(removed.error());
  return DroppedFile{oldest.first_seq, oldest.last_seq, from.value_or(oldest.written_ms),
                     to.value_or(oldest.written_ms)};
}

sys::Result<size_t> Spool::drop_through(uint64_t seq) {
  size_t count = 0;
  while (segments_.size() >= 2 && segments_.front().last_seq <= seq) {
    const fs::path path = segments_.front().path;
    segments_.erase(segments_.begin());
    if (auto removed = remove_one(path); !removed) return std::unexpected(removed.error());
    ++count;
  }
  return count;
}

}  // namespace usage_stats::spool
