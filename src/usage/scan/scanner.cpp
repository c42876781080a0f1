#include "usage/scan/scanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/text/utf8.h"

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

// Reads up to `count` bytes at `offset`; nothing on any failure.
std::optional<std::string> read_at(const fs::path& path, uint64_t offset, uint64_t count) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out(static_cast<size_t>(count), '\0');
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;  // the file shrank meanwhile: take what is there
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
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

void Scanner::add_root(Root root) {
  for (const Root& have : roots) {
    if (have.agent == root.agent && same_path(have.dir, root.dir)) return;
  }
  roots.push_back(std::move(root));
  claude.emplace_back();
  gemini.emplace_back();
  copilot.emplace_back();
  codex.emplace_back();
}

void Scanner::forget_before(int64_t cutoff_ms) {
  for (claude::ClaudeParser& parser : claude) parser.forget_before(cutoff_ms);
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
  bool full = passes % kFullPassEvery == 1;
  std::vector<Record> out;
  for (size_t root = 0; root < roots.size(); ++root) {
    std::vector<Found> found;
    jsonl_files(roots[root].dir, 0, found);
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return compare_paths(a.path, b.path) < 0; });
    for (const Found& file : found) {
      if (!full && skip_in_quick_pass(file)) continue;
      read_file(root, file.path, out);
    }
  }
  return out;
}

void Scanner::read_file(size_t root, const fs::path& path, std::vector<Record>& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  const uint64_t len = static_cast<uint64_t>(st.st_size);
  const FileTime mtime{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)};
  const bool compressed = is_compressed(path);

  auto [it, is_new] = files.try_emplace(path);
  FileState& state = it->second;
  if (is_new && since) {
    if (compressed) state.since_ms = unix_ms(*since);
    if (as_time_point(mtime) < *since) {
      // Met after the bound but written before it: taken as read.
      state.last = {len, mtime};
      if (!compressed) state.offset = len;
      return;
    }
  }

  if (compressed) {
    if (state.last == std::pair{len, mtime}) return;
    if (state.decoded_at && steady_clock::now() - *state.decoded_at < retry) return;
    if (budget == 0) return;
    const uint64_t cap = std::min(budget, kScanBudget);
    std::optional<Decoded> decoded = decompress(path, state.offset, cap);
    if (!decoded) return;
    const uint64_t reached = decoded->position;
    if (decoded->position < state.offset) {
      // The file now decodes to less than was consumed: it was replaced.
      FileState fresh;
      fresh.since_ms = state.since_ms;
      state = std::move(fresh);
      decoded = decompress(path, 0, cap);
      if (!decoded) return;
    }
    budget -= std::min<uint64_t>(budget, decoded->text.size());
    bytes_read += reached;
    if (decoded->stop != Stop::Capped) {
      state.last = {len, mtime};
      state.decoded_at = steady_clock::now();
    }
    size_t consumed = 0;
    if (decoded->stop == Stop::End) {
      consumed = decoded->text.size();  // the data ended: a last line without a line feed is complete
    } else {
      consumed = complete_lines(decoded->text);
      if (consumed == 0 && decoded->stop == Stop::Capped && cap == kScanBudget) consumed = decoded->text.size();
    }
    state.offset += consumed;
    lines(root, path, state, std::string_view(decoded->text).substr(0, consumed), out);
    return;
  }

  state.last = {len, mtime};
  if (len < state.offset) {
    // Shorter than what was consumed: truncated or replaced, read again.
    state = FileState{};
    state.last = {len, mtime};
  }
  if (len == state.offset) return;
  const uint64_t want = std::min(len - state.offset, kScanBudget);
  std::optional<std::string> bytes = read_at(path, state.offset, want);
  if (!bytes) return;
  bytes_read += bytes->size();
  size_t consumed = complete_lines(*bytes);
  // A line longer than the budget is taken in budget-sized pieces.
  if (consumed == 0 && len - state.offset >= kScanBudget) consumed = bytes->size();
  state.offset += consumed;
  lines(root, path, state, std::string_view(*bytes).substr(0, consumed), out);
}

void Scanner::lines(size_t root, const fs::path& path, FileState& state, std::string_view bytes,
                    std::vector<Record>& out) {
  if (bytes.empty()) return;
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

  auto keep = [&](Record&& record) {
    if (floor && record.at_ms() < *floor) return;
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
    out.push_back(std::move(record));
  };

  std::string_view rest = text;
  while (!rest.empty()) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    line = trim(line);  // also takes the carriage return before the line feed
    if (line.empty()) continue;
    std::vector<Record> records;
    switch (where.agent) {
      case Agent::ClaudeCode:
        records = claude[root].line(line);
        break;
      case Agent::Codex:
        records = state.codex.line(line, codex[root]);
        break;
      case Agent::GeminiCli:
        if (!state.gemini) state.gemini = gemini::ChatFile::at(path);
        records = gemini[root].line(*state.gemini, line);
        break;
      case Agent::CopilotCli:
        if (!state.copilot) state.copilot = copilot::SessionFile::at(path);
        records = copilot[root].line(*state.copilot, line);
        break;
    }
    for (Record& record : records) keep(std::move(record));
  }
}

}  // namespace usage::scan
