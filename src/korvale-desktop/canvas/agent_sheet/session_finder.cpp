#include "korvale-desktop/canvas/agent_sheet/session_finder.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <set>

#include "platform/json/tree.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::agent_sheet {

namespace fs = std::filesystem;

namespace {

// A transcript line longer than this is not one of the records read here
// (those are short); it is skipped unread rather than held whole.
constexpr size_t kLineLimit = 4 << 20;
// Claude's records come before the first prompt only in a few lines.
constexpr size_t kLinesRead = 200;
constexpr int kDepth = 4;  // Codex: <root>/<year>/<month>/<day>/<file>

std::optional<std::string> set_value(const std::optional<std::string>& value) {
  if (!value || text::trim(*value).empty()) return std::nullopt;
  return value;
}

std::string same_folder(std::string_view folder) {
  std::string out = fs::path(folder).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string first_line(std::string_view text) {
  text = text::trim(text);
  const size_t end = text.find('\n');
  return std::string(text::trim(text.substr(0, end)));
}

const json::Tree* member(const json::Tree& tree, const char* key) {
  if (!tree.is_object()) return nullptr;
  auto it = tree.find(key);
  return it == tree.end() ? nullptr : &*it;
}

std::string string_at(const json::Tree& tree, const char* key) {
  const json::Tree* v = member(tree, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// The text of a message's content: a string, or the first text part.
std::string content_text(const json::Tree* content) {
  if (content == nullptr) return {};
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return {};
  for (const json::Tree& part : *content) {
    const std::string type = string_at(part, "type");
    if (type == "text" || type == "input_text") return string_at(part, "text");
  }
  return {};
}

struct Transcript {
  fs::path path;
  int64_t time_ms = 0;
};

struct Read {
  std::string id;
  std::string cwd;
  std::string prompt;
};

// Lines of a file as JSON trees, at most kLinesRead; fn returns false to stop.
template <typename Fn>
void each_record(const fs::path& path, Fn fn) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (size_t n = 0; n < kLinesRead && std::getline(in, line); ++n) {
    if (line.size() > kLineLimit) continue;
    auto tree = json::parse_tree(line);
    if (!tree || !tree->is_object()) continue;
    if (!fn(*tree)) return;
  }
}

Read read_claude(const fs::path& path) {
  Read read;
  each_record(path, [&](const json::Tree& record) {
    if (read.id.empty()) read.id = string_at(record, "sessionId");
    if (read.cwd.empty()) read.cwd = string_at(record, "cwd");
    if (read.prompt.empty() && string_at(record, "type") == "user") {
      if (const json::Tree* message = member(record, "message")) {
        std::string text = content_text(member(*message, "content"));
        if (!text.starts_with("<")) read.prompt = first_line(text);  // not a command's own record
      }
    }
    return read.id.empty() || read.cwd.empty() || read.prompt.empty();
  });
  if (read.id.empty()) read.id = path.stem().string();
  return read;
}

Read read_codex(const fs::path& path) {
  Read read;
  each_record(path, [&](const json::Tree& record) {
    const std::string type = string_at(record, "type");
    const json::Tree* payload = member(record, "payload");
    if (payload == nullptr) return true;
    if (type == "session_meta") {
      read.id = string_at(*payload, "id");
      read.cwd = string_at(*payload, "cwd");
      return !read.cwd.empty();  // a meta record without its folder: look no further
    }
    if (type == "event_msg" && string_at(*payload, "type") == "user_message") {
      read.prompt = first_line(string_at(*payload, "message"));
    } else if (type == "response_item" && string_at(*payload, "role") == "user" && read.prompt.empty()) {
      // The first user item is often the environment's own context, in tags.
      std::string text = content_text(member(*payload, "content"));
      if (!text::trim(text).starts_with("<")) read.prompt = first_line(text);
    }
    return read.prompt.empty();
  });
  return read;
}

std::vector<Transcript> transcripts(const std::vector<TranscriptRoot>& roots, TranscriptKind kind) {
  std::vector<Transcript> out;
  for (const TranscriptRoot& root : roots) {
    if (root.kind != kind) continue;
    std::error_code ec;
    fs::recursive_directory_iterator it(root.folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (it.depth() >= kDepth) it.disable_recursion_pending();
      std::error_code fec;
      if (!it->is_regular_file(fec) || it->path().extension() != ".jsonl") continue;
      if (kind == TranscriptKind::Codex && !it->path().filename().string().starts_with("rollout-")) continue;
      const auto written = it->last_write_time(fec);
      if (fec) continue;
      const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
      out.push_back({it->path(), std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count()});
    }
  }
  // Newest first; the path orders files written in the same millisecond.
  std::ranges::sort(out, [](const Transcript& a, const Transcript& b) {
    return a.time_ms != b.time_ms ? a.time_ms > b.time_ms : a.path > b.path;
  });
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<TranscriptKind> transcript_kind(const model::node::AgentPreset& preset) {
  namespace p = model::node::preset;
  if (std::holds_alternative<p::ClaudeCode>(preset)) return TranscriptKind::Claude;
  if (std::holds_alternative<p::Codex>(preset)) return TranscriptKind::Codex;
  if (std::holds_alternative<p::GeminiCli>(preset)) return TranscriptKind::Gemini;
  if (std::holds_alternative<p::CopilotCli>(preset)) return TranscriptKind::Copilot;
  return std::nullopt;
}

std::vector<TranscriptRoot> default_roots(const agent_launch::LaunchEnvironment& environment) {
  std::vector<TranscriptRoot> roots;
  std::optional<std::string> home = set_value(environment.usage_home);
  if (!home) home = set_value(environment.user_profile);
  if (!home) home = set_value(environment.home);
  if (!home) return roots;
  const fs::path base(*home);
  if (auto dirs = set_value(environment.claude_config_dir)) {
    std::string_view rest = *dirs;
    while (true) {
      const size_t comma = rest.find(',');
      const std::string_view piece = text::trim(rest.substr(0, comma));
      if (!piece.empty()) roots.push_back({fs::path(piece) / "projects", TranscriptKind::Claude});
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else {
    roots.push_back({base / ".claude" / "projects", TranscriptKind::Claude});
    roots.push_back({base / ".config" / "claude" / "projects", TranscriptKind::Claude});
  }
  const auto codex = set_value(environment.codex_home);
  roots.push_back({(codex ? fs::path(*codex) : base / ".codex") / "sessions", TranscriptKind::Codex});
  const auto gemini = set_value(environment.gemini_cli_home);
  roots.push_back({(gemini ? fs::path(*gemini) : base) / ".gemini" / "tmp", TranscriptKind::Gemini});
  const auto copilot = set_value(environment.copilot_home);
  roots.push_back({(copilot ? fs::path(*copilot) : base / ".copilot") / "session-state", TranscriptKind::Copilot});
  return roots;
}

std::vector<SessionSummary> find_sessions(const SessionSearch& search) {
  std::vector<SessionSummary> out;
  if (search.kind != TranscriptKind::Claude && search.kind != TranscriptKind::Codex) return out;
  const std::string project = same_folder(search.project_folder);
  std::set<std::string> seen;
  for (const Transcript& file : transcripts(search.roots, search.kind)) {
    if (out.size() >= search.limit) break;
    const Read read = search.kind == TranscriptKind::Claude ? read_claude(file.path) : read_codex(file.path);
    if (read.id.empty() || read.cwd.empty() || same_folder(read.cwd) != project) continue;
    if (!seen.insert(read.id).second) continue;
    out.push_back({read.id, file.time_ms, text::is_valid_utf8(read.prompt) ? read.prompt : text::lossy_utf8(read.prompt)});
  }
  return out;
}

std::vector<SessionSummary> filter_sessions(const std::vector<SessionSummary>& sessions, std::string_view text) {
  const std::string_view wanted = text::trim(text);
  if (wanted.empty()) return sessions;
  const std::string low = lower(wanted);
  std::vector<SessionSummary> out;
  for (const SessionSummary& s : sessions) {
    if (lower(s.first_prompt).find(low) != std::string::npos || s.id.find(wanted) != std::string::npos) {
      out.push_back(s);
    }
  }
  return out;
}

}  // namespace korvale_desktop::canvas::agent_sheet
