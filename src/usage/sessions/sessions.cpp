/*
 * Finds one agent's sessions in one project by walking its roots for transcripts, sorting them
 * newest first and reading the top of each until enough rows match. A rule per agent fills the id,
 * folder and prompt from the parsed lines; the finder then drops rows without an id, rows of
 * another folder and repeats of an id. Files are read after the sort, so a small limit also spares
 * opening older ones. Filtering works on finished rows alone and touches no file.
 */
#include "usage/sessions/sessions.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unordered_set>

#include "platform/text/case.h"
#include "platform/text/utf8.h"
#include "usage/gemini/gemini.h"
#include "usage/sample/members.h"
#include "usage/side_file/regular_file.h"

namespace usage::sessions {

namespace fs = std::filesystem;

namespace {

// The file clock may count from another epoch, so the time goes through the system clock first. A
// negative count becomes 0 instead of wrapping to a huge number that would sort as newest.
uint64_t millis_of(fs::file_time_type written) {
  const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

// Nothing for what is not a regular file once open: a FIFO named like a
// transcript must not hold the search for ever.
std::string head_of(const fs::path& path) {
  auto file = open_regular(path, Links::Follow);
  if (!file) return {};
  std::string bytes(kHeadBytes, '\0');
  size_t got = 0;
  // One read may return less than asked, so this repeats until the buffer is full or the file
  // ends. An interrupted read is tried again; another error keeps the bytes read so far.
  while (got < bytes.size()) {
    const ssize_t n = ::read(file->fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  // The byte limit can cut a character in half, so invalid text is converted rather than dropped.
  return text::is_valid_utf8(bytes) ? bytes : text::lossy_utf8(bytes);
}

const json::Tree* at(const json::Tree& tree, std::string_view key) {
  if (!tree.is_object()) return nullptr;
  auto it = tree.find(key);
  return it == tree.end() ? nullptr : &*it;
}

std::optional<std::string> prompt_of(const json::Tree* content) {
  if (content == nullptr) return std::nullopt;
  auto text = content_text(*content);
  if (!text) return std::nullopt;
  return prompt_line(*text);
}

// What one transcript tells: each agent's rules fill it line by line and
// say when enough is known.
struct Head {
  std::optional<std::string> id;
  std::optional<std::string> cwd;
  std::optional<std::string> prompt;
};

// Answers true when reading can stop.
bool claude_line(const json::Tree& line, Head& h) {
  // Each field keeps the first value found; later lines only fill what is still empty.
  if (!h.id) h.id = text(line, "sessionId");
  if (!h.cwd) h.cwd = text(line, "cwd");
  if (!h.prompt && text(line, "type") == "user") {
    if (const json::Tree* message = at(line, "message")) h.prompt = prompt_of(at(*message, "content"));
  }
  return h.id && h.cwd && h.prompt;
}

bool codex_line(const json::Tree& line, Head& h) {
  const json::Tree* payload = at(line, "payload");
  if (text(line, "type") == "session_meta") {
    // Assigned without a check, so a later session_meta line replaces both values, or clears one
    // its payload lacks.
    h.id = payload != nullptr ? text(*payload, "id") : std::nullopt;
    h.cwd = payload != nullptr ? text(*payload, "cwd") : std::nullopt;
  }
  if (!h.prompt && payload != nullptr && payload->is_object() && text(*payload, "type") == "message" &&
      text(*payload, "role") == "user") {
    // A message starting with "<" yields nothing, which leaves the prompt open for the next user
    // message.
    h.prompt = prompt_of(at(*payload, "content"));
  }
  // The folder is not waited for, since it comes from the same line as the id.
  return h.id && h.prompt;
}

bool gemini_line(const json::Tree& line, Head& h) {
  // Only a line without a "type" may give the id. The folder is never set here; find() adds it.
  if (!h.id && line.is_object() && !line.contains("type")) h.id = text(line, "sessionId");
  if (!h.prompt && text(line, "type") == "user") h.prompt = prompt_of(at(line, "content"));
  return h.id && h.prompt;
}

bool copilot_line(const json::Tree& line, Head& h) {
  const json::Tree* data = at(line, "data");
  const std::optional<std::string> type = text(line, "type");
  if (type == "session.start") {
    h.id = data != nullptr ? text(*data, "sessionId") : std::nullopt;
    const json::Tree* context = data != nullptr ? at(*data, "context") : nullptr;
    h.cwd = context != nullptr ? text(*context, "cwd") : std::nullopt;
  }
  if (!h.prompt && type == "user.message" && data != nullptr) h.prompt = prompt_of(at(*data, "content"));
  return h.id && h.prompt;
}

Head read_head(const fs::path& path, Agent agent) {
  Head h;
  const std::string bytes = head_of(path);
  bool (*rule)(const json::Tree&, Head&) = claude_line;
  switch (agent) {
    case Agent::ClaudeCode: rule = claude_line; break;
    case Agent::Codex: rule = codex_line; break;
    case Agent::GeminiCli: rule = gemini_line; break;
    case Agent::CopilotCli: rule = copilot_line; break;
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto tree = json::parse_tree(line);
    // Skips blank or broken lines, including a last one cut off by the byte limit.
    if (!tree) continue;
    if (rule(*tree, h)) break;
  }
  return h;
}

}  // namespace

void transcripts(const fs::path& folder, size_t depth, Found& found) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code fec;
    // Looks at the link itself, so a linked folder is not entered and cannot lead the walk in
    // circles.
    const fs::file_status status = it->symlink_status(fec);
    if (fec) continue;
    if (fs::is_directory(status)) {
      // The root's own files are at depth 0, so files six folders down are still listed and those
      // seven down are not.
      if (depth < kMaxFolderDepth) transcripts(it->path(), depth + 1, found);
      continue;
    }
    const std::string name = it->path().filename().string();
    const size_t dot = name.rfind('.');
    // Something must stand before the last dot, and the extension is matched by case: ".jsonl" and
    // "a.JSONL" are both passed over.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "jsonl") continue;
    const auto written = it->last_write_time(fec);
    // A file whose time cannot be read stays in the list with 0 and sorts last.
    found.emplace_back(it->path(), fec ? 0 : millis_of(written));
  }
}

std::optional<std::string> content_text(const json::Tree& content) {
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array()) return std::nullopt;
  std::optional<std::string> out;
  for (const json::Tree& element : content) {
    auto part = text(element, "text");
    // Elements without a text string are skipped, but an empty string counts as a part: "a", ""
    // and "b" give "a  b" with two spaces.
    if (!part) continue;
    if (out) {
      out->push_back(' ');
      out->append(*part);
    } else {
      out = std::move(part);
    }
  }
  return out;
}

std::optional<std::string> prompt_line(std::string_view message) {
  const std::string_view trimmed = text::trim(message);
  if (trimmed.empty() || trimmed.front() == '<') return std::nullopt;
  std::string_view first = trimmed.substr(0, trimmed.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  first = text::trim(first);
  // Counts characters, not bytes: 160 stay whole, while 161 become the first 160 and the ellipsis.
  if (text::char_count(first) > kPromptChars) return std::string(text::first_chars(first, kPromptChars)) + "\u2026";
  return std::string(first);
}

bool same_dir(std::string_view a, std::string_view b) {
  auto normal = [](std::string_view s) {
    // Pure text work that never asks the disk, so links and ".." are not resolved. "C:\work\p\"
    // becomes "C:/work/p".
    std::string out(s);
    std::ranges::replace(out, '\\', '/');
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
  };
  return normal(a) == normal(b);
}

std::vector<SessionSummary> find(std::span<const Root> roots, Agent agent, const fs::path& project, size_t max) {
  std::vector<SessionSummary> out;
  if (max == 0) return out;
  Found files;
  for (const Root& root : roots) {
    if (root.agent == agent) transcripts(root.folder, 0, files);
  }
  // Files with equal times keep the order in which the walk found them.
  std::ranges::stable_sort(files, [](const auto& a, const auto& b) { return a.second > b.second; });
  const std::string project_text = text::lossy_utf8(project.string());
  std::unordered_set<std::string> seen;
  for (const auto& [path, modified_ms] : files) {
    std::optional<std::string> gemini_folder;
    if (agent == Agent::GeminiCli) {
      gemini_folder = gemini::ChatFile::at(path).project;
      // A chat without a known project could never match, so it is skipped before its head is
      // read.
      if (!gemini_folder) continue;
    }
    Head h = read_head(path, agent);
    if (gemini_folder) h.cwd = gemini_folder;
    if (!h.id || !h.cwd || !same_dir(*h.cwd, project_text)) continue;
    // An id is marked only after the folder check, so a newer transcript from another folder does
    // not hide an older one from this project.
    if (!seen.insert(*h.id).second) continue;
    out.push_back({*h.id, *h.cwd, h.prompt.value_or(""), modified_ms, agent});
    if (out.size() >= max) break;
  }
  return out;
}

// The pointers lead into the caller's rows and are valid only while those stay in place.
std::vector<const SessionSummary*> filter(std::span<const SessionSummary> rows, std::string_view query) {
  std::vector<const SessionSummary*> out;
  const std::string wanted = text::to_lower(text::trim(query));
  for (const SessionSummary& row : rows) {
    // Both sides in lower case: an id typed in capitals still finds its session.
    if (wanted.empty() || text::to_lower(row.prompt).find(wanted) != std::string::npos ||
        text::to_lower(row.id).find(wanted) != std::string::npos) {
      out.push_back(&row);
    }
  }
  return out;
}

}  // namespace usage::sessions
