#include "usage/scan/scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/text/utf8.h"
#include "usage/side_file/regular_file.h"

namespace usage::scan {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using std::chrono::system_clock;

namespace {

int64_t unix_ms(system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

system_clock::time_point as_time_point(const FileTime& t) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(t.secs) + std::chrono::nanoseconds(t.nanos)));
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// Reads up to `count` bytes at `offset` into `to`: how many it got (fewer
// when the file ends first), nothing on any failure.
std::optional<size_t> read_at(int fd, uint64_t offset, char* to, size_t count) {
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(fd, to + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // the file shrank meanwhile: take what is there
    got += static_cast<size_t>(n);
  }
  return got;
}

// Bytes read from a plain file at a time.
constexpr size_t kReadPiece = size_t{1} << 20;

// The bytes of one file's read: an unfinished line and the piece after
// it, never cleared (pread fills them).
class PieceBuffer {
 public:
  explicit PieceBuffer(size_t size) : bytes_(new char[size]), size_(size) {}
  char* data() { return bytes_.get(); }
  // Room for `piece` bytes after the first `held`, keeping those.
  char* room(size_t held, size_t piece) {
    if (held + piece > size_) {
      const size_t size = std::max(held + piece, 2 * size_);
      std::unique_ptr<char[]> grown(new char[size]);
      std::memcpy(grown.get(), bytes_.get(), held);
      bytes_ = std::move(grown);
      size_ = size;
    }
    return bytes_.get() + held;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
};

// After a file's first piece, room for the rest of the read at the density
// of records that piece had: a vector of records grown piece after piece
// moves every record again at each step. Never more than kMostReserved
// records ahead, whatever the first piece held.
constexpr uint64_t kMostReserved = uint64_t{1} << 17;
void reserve_for_rest(std::vector<Record>& out, size_t piece_records, uint64_t piece_bytes, uint64_t rest_bytes) {
  if (piece_records == 0 || piece_bytes == 0) return;
  const uint64_t expected = piece_records * rest_bytes / piece_bytes + piece_records;
  const size_t room = static_cast<size_t>(std::min(expected, kMostReserved));
  if (out.capacity() - out.size() < room) out.reserve(out.size() + room);
}

FileTime time_of(const struct stat& st) {
  return FileTime{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)};
}

// The bytes up to and including the last line feed.
size_t complete_lines(std::string_view bytes) {
  size_t lf = bytes.rfind('\n');
  return lf == std::string_view::npos ? 0 : lf + 1;
}

}  // namespace

Scanner::Scanner(std::vector<Root> given) {
  for (Root& root : given) {
    roots.push_back(std::move(root));
    claude.emplace_back();
    gemini.emplace_back();
    copilot.emplace_back();
    codex.emplace_back();
  }
}

bool Scanner::add_root(Root root) {
  for (const Root& have : roots) {
    if (have.agent == root.agent && same_path(have.dir, root.dir)) return false;
  }
  roots.push_back(std::move(root));
  claude.emplace_back();
  gemini.emplace_back();
  copilot.emplace_back();
  codex.emplace_back();
  return true;
}

void Scanner::forget_before(int64_t cutoff_ms) {
  for (claude::ClaudeParser& parser : claude) parser.forget_before(cutoff_ms);
}

bool Scanner::changed_since(system_clock::time_point now) const {
  for (const auto& [path, state] : files) {
    if (!state.last || now - as_time_point(state.last->second) > kHotFor) continue;
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0) continue;
    if (state.last->first != static_cast<uint64_t>(seen.st_size) || state.last->second != time_of(seen)) return true;
  }
  for (const Folder& folder : folders_) {
    const bool hot = folder.depth <= 1 || (folder.mtime && now - as_time_point(*folder.mtime) <= kHotFolderFor);
    if (!hot) continue;
    struct stat seen {};
    const bool there = ::lstat(folder.path.c_str(), &seen) == 0 && S_ISDIR(seen.st_mode);
    if (there != folder.mtime.has_value() || (there && time_of(seen) != *folder.mtime)) return true;
  }
  return false;
}

bool Scanner::skip_in_quick_pass(const Found& found) const {
  if (!found.mtime) return false;
  auto it = files.find(found.path);
  if (it == files.end() || !it->second.last) return false;
  const FileState& state = it->second;
  if (system_clock::now() - as_time_point(*found.mtime) <= kColdAfter) return false;
  bool pending = !is_compressed(found.path) && state.offset < state.last->first;
  if (pending) return false;
  return state.last->first == found.size && state.last->second == *found.mtime;
}

std::vector<Record> Scanner::scan() {
  ++passes;
  budget = kScanBudget;
  undo_.reset();
  if (undoable) undo_.emplace();
  bool full = passes % kFullPassEvery == 1;
  std::vector<Record> out;
  folders_.clear();
  for (size_t root = 0; root < roots.size(); ++root) {
    std::vector<Found> found;
    jsonl_files(roots[root].dir, 0, found, &folders_);
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return compare_paths(a.path, b.path) < 0; });
    for (const Found& file : found) {
      if (!full && skip_in_quick_pass(file)) continue;
      read_file(root, file.path, out);
    }
  }
  return out;
}

void Scanner::remember(const fs::path& path, const FileState* state) {
  if (!undo_ || undo_->files.contains(path)) return;
  undo_->files.emplace(path, state != nullptr ? std::optional<FileState>(*state) : std::nullopt);
}

void Scanner::remember(size_t root) {
  if (!undo_ || undo_->roots.contains(root)) return;
  undo_->roots.emplace(root, RootStates{claude[root], gemini[root], copilot[root], codex[root]});
}

void Scanner::swap_undo() {
  if (!undo_) return;
  for (auto& [path, before] : undo_->files) {
    auto now = files.find(path);
    if (now != files.end() && before) {
      std::swap(now->second, *before);
    } else if (now != files.end()) {
      before = std::move(now->second);
      files.erase(now);
    } else if (before) {
      files.emplace(path, std::move(*before));
      before.reset();
    }
  }
  for (auto& [root, states] : undo_->roots) {
    std::swap(claude[root], states.claude);
    std::swap(gemini[root], states.gemini);
    std::swap(copilot[root], states.copilot);
    std::swap(codex[root], states.codex);
  }
}

void Scanner::undo_pass() {
  if (!undo_) return;
  swap_undo();
  // Their decoders went on past what is now the files' offsets.
  for (const auto& [path, before] : undo_->files) live_.erase(path);
  undo_.reset();
}

void Scanner::keep_pass() { undo_.reset(); }

std::expected<std::string, Error> Scanner::cursors_before_pass(int64_t saved_ms) {
  swap_undo();
  auto document = cursors(saved_ms);
  swap_undo();
  return document;
}

void Scanner::read_file(size_t root, const fs::path& path, std::vector<Record>& out) {
  // The entry itself: a link swapped in for the file is not followed, and
  // only a regular file is opened at all.
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return;
  const uint64_t len = static_cast<uint64_t>(seen.st_size);
  const FileTime mtime = time_of(seen);
  const bool compressed = is_compressed(path);

  auto it = files.find(path);
  if (it == files.end()) {
    FileState fresh;
    if (since) {
      if (compressed) fresh.since_ms = unix_ms(*since);
      if (as_time_point(mtime) < *since) {
        // Met after the bound but written before it: taken as read.
        fresh.last = {len, mtime};
        if (!compressed) fresh.offset = len;
        files.emplace(path, std::move(fresh));
        return;
      }
    }
    remember(path, nullptr);
    it = files.emplace(path, std::move(fresh)).first;
  }
  FileState& state = it->second;

  if (compressed) {
    if (state.last == std::pair{len, mtime}) return;
    if (state.decoded_at && steady_clock::now() - *state.decoded_at < retry) return;
    if (budget == 0) return;
    auto file = open_regular(path);
    if (!file) return;
    remember(path, &state);
    read_compressed(root, path, file->fd.get(), file->st, state, out);
    return;
  }

  if (state.last == std::pair{len, mtime} && len == state.offset) return;
  remember(path, &state);
  state.last = {len, mtime};
  if (len < state.offset) {
    // Shorter than what was consumed: truncated or replaced, read again.
    state = FileState{};
    state.last = {len, mtime};
  }
  if (len == state.offset) return;
  auto file = open_regular(path);
  if (!file) return;
  const uint64_t start = state.offset;
  const uint64_t want = std::min(len - start, kScanBudget);
  // Read piece by piece, each piece's complete lines handed over while they
  // are still in the cache; an unfinished line moves to the front and waits
  // for the next piece.
  PieceBuffer buffer(static_cast<size_t>(std::min<uint64_t>(want, kReadPiece)));
  size_t held = 0;  // the unfinished line at the buffer's start
  const size_t records_before = out.size();
  for (uint64_t taken = 0; taken < want;) {
    const bool first_piece = taken == 0;
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(kReadPiece, want - taken));
    char* room = buffer.room(held, piece);
    const std::optional<size_t> got = read_at(file->fd.get(), start + taken, room, piece);
    if (!got) return;
    bytes_read += *got;
    taken += *got;
    // The held bytes hold no line feed: only the new ones are searched.
    const size_t complete = complete_lines(std::string_view(room, *got));
    if (complete > 0) {
      const size_t through = held + complete;
      state.offset += through;
      lines(root, path, state, std::string_view(buffer.data(), through), out);
      held = held + *got - through;
      std::memmove(buffer.data(), buffer.data() + through, held);
    } else {
      held += *got;
    }
    if (first_piece && taken < want) reserve_for_rest(out, out.size() - records_before, taken, want - taken);
    if (*got < piece) break;  // the file shrank meanwhile: take what is there
  }
  // A line longer than the budget is taken in budget-sized pieces.
  if (state.offset == start && held > 0 && len - start >= kScanBudget) {
    state.offset += held;
    lines(root, path, state, std::string_view(buffer.data(), held), out);
  }
}

Scanner::Live* Scanner::live_decoder(const fs::path& path, const struct stat& st, const FileState& state) {
  auto it = live_.find(path);
  if (it != live_.end()) {
    const Live& live = it->second;
    // Another file under the name, or one cut shorter than what was
    // decoded: what the decoder holds belongs to something else.
    const bool same = live.device == st.st_dev && live.inode == st.st_ino &&
                      static_cast<uint64_t>(st.st_size) >= live.stream.input();
    if (same) {
      it->second.used = passes;
      return &it->second;
    }
    live_.erase(it);
  }
  auto stream = ZstdStream::at(state.frame);
  if (!stream) return nullptr;
  if (live_.size() >= kLiveDecoders) {
    auto oldest = std::min_element(live_.begin(), live_.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    live_.erase(oldest);
  }
  return &live_.emplace(path, Live{std::move(*stream), {}, st.st_dev, st.st_ino, passes, true}).first->second;
}

void Scanner::read_compressed(size_t root, const fs::path& path, int fd, const struct stat& st, FileState& state,
                              std::vector<Record>& out) {
  const uint64_t len = static_cast<uint64_t>(st.st_size);
  const FileTime mtime = time_of(st);
  if (len < state.frame.input) {
    // Shorter than the frames already decoded: replaced.
    live_.erase(path);
    FileState fresh;
    fresh.since_ms = state.since_ms;
    state = std::move(fresh);
  }
  // At most three reads: on from where the file stood, from its start when
  // its frame place no longer fits, and afresh when it was replaced.
  for (;;) {
    const uint64_t cap = std::min(budget, kScanBudget);
    if (cap == 0) return;
    Live* live = live_decoder(path, st, state);
    if (live == nullptr) return;
    const bool fresh = std::exchange(live->fresh, false);
    std::string text = std::move(live->carry);
    live->carry.clear();
    if (text.size() >= cap) {
      // An unfinished line as long as what is left of this scan: it waits
      // for a whole budget.
      live->carry = std::move(text);
      return;
    }
    const Step step = live->stream.read(fd, state.offset, cap - text.size(), kScanBudget, state.frame, text);
    budget -= std::min(budget, step.decoded);
    bytes_read += step.decoded;

    const bool ended = step.stop != Stop::Capped;
    const bool short_of_offset = ended && live->stream.position() < state.offset;
    const bool no_frame_at_place = fresh && step.stop == Stop::Broken && !step.waiting && step.decoded == 0 &&
                                   state.frame != FramePlace{};
    if (short_of_offset || no_frame_at_place) {
      live_.erase(path);
      if (state.frame != FramePlace{}) {
        state.frame = FramePlace{};
      } else {
        // The file now decodes to less than was consumed: it was replaced.
        FileState fresh;
        fresh.since_ms = state.since_ms;
        state = std::move(fresh);
      }
      continue;
    }

    if (ended) {
      state.last = {len, mtime};
      state.decoded_at = steady_clock::now();
    }
    size_t consumed = 0;
    if (step.stop == Stop::End) {
      consumed = text.size();  // the data ended: a last line without a line feed is complete
    } else {
      consumed = complete_lines(text);
      // A line longer than the budget is taken in budget-sized pieces.
      if (consumed == 0 && step.stop == Stop::Capped && text.size() >= kScanBudget) consumed = text.size();
    }
    state.offset += consumed;
    state.frame = consumed == text.size() ? step.last_frame : step.line_frame;
    lines(root, path, state, std::string_view(text).substr(0, consumed), out);
    if (step.stop == Stop::Capped || step.waiting) {
      live->carry = text.substr(consumed);
    } else {
      live_.erase(path);
    }
    return;
  }
}

void Scanner::lines(size_t root, const fs::path& path, FileState& state, std::string_view bytes,
                    std::vector<Record>& out) {
  if (bytes.empty()) return;
  remember(root);
  // Valid text (the usual case) is used where it lies; only broken bytes
  // cost a repaired copy.
  std::string repaired;
  std::string_view text = bytes;
  if (!text::is_valid_utf8(bytes)) {
    repaired = text::lossy_utf8(bytes);
    text = repaired;
  }
  const Root& where = roots[root];
  const std::optional<std::string> parent = where.agent == Agent::ClaudeCode ? parent_session(path) : std::nullopt;
  const std::optional<int64_t> floor = state.since_ms;

  // Fills in what the root knows; false for a record before the floor.
  auto keep = [&](Record& record) {
    if (floor && record.at_ms() < *floor) return false;
    if (auto* sample = record.get<UsageSample>()) {
      sample->account = where.account;
      if (parent && sample->session != *parent) {
        sample->detail.source_session = std::move(sample->session);
        sample->session = *parent;
      }
    } else if (auto* limit = record.get<RateLimit>()) {
      limit->account = where.account;
    } else if (auto* compaction = record.get<Compaction>()) {
      if (parent) compaction->session = *parent;
    }
    return true;
  };

  std::string_view rest = text;
  while (!rest.empty()) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    line = trim(line);  // also takes the carriage return before the line feed
    if (line.empty()) continue;
    // The parsers append to `out`; the line's records are then completed
    // where they lie, those before the floor dropped.
    const size_t first = out.size();
    switch (where.agent) {
      case Agent::ClaudeCode:
        claude[root].valid_line(line, out);
        break;
      case Agent::Codex:
        state.codex.line(line, codex[root], out);
        break;
      case Agent::GeminiCli:
        if (!state.gemini) state.gemini = gemini::ChatFile::at(path);
        gemini[root].line(*state.gemini, line, out);
        break;
      case Agent::CopilotCli:
        if (!state.copilot) state.copilot = copilot::SessionFile::at(path);
        copilot[root].line(*state.copilot, line, out);
        break;
    }
    size_t kept = first;
    for (size_t i = first; i < out.size(); ++i) {
      if (!keep(out[i])) continue;
      if (kept != i) out[kept] = std::move(out[i]);
      ++kept;
    }
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end());
  }
}

}  // namespace usage::scan
