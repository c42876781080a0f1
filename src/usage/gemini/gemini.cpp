#include "usage/gemini/gemini.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include <utility>

#include "platform/text/utf8.h"
#include "usage/probe/probe.h"
#include "usage/sample/key_hash.h"
#include "usage/sample/pulled.h"
#include "usage/side_file/side_file.h"
#include "usage/time/rfc3339.h"

namespace usage::gemini {

namespace {

using json::Kind;
using pulled::Value;

// Transcripts are untrusted: a line longer than any the agent writes is not
// parsed at all.
constexpr size_t kLongestLine = size_t{64} << 20;

// The digest of a reply without an "id": its session and what the reply
// says and counted. Tool calls are left out: their results are filled in
// while the tools run, and the restated reply is still the same reply. A
// 0xFF byte can occur in no UTF-8 text, so this never equals the digest of
// a reply that has an id.
uint64_t content_digest(std::string_view session, Value message) {
  static constexpr std::array<std::string_view, 4> kNames = {"timestamp", "model", "tokens", "content"};
  const auto found = pulled::members(message, kNames);
  std::string content = "\xFF";
  for (size_t i = 0; i < kNames.size(); ++i) {
    content += kNames[i];
    content += '\xFF';
    if (found[i]) content += *found[i];
    content += '\xFF';
  }
  return key_hash(session, content);
}

// Counts come from outside: a sum never wraps round to a small number.
uint64_t plus(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// What line() acts on, as the JSON strings it must be written as, and the
// escape that could spell one otherwise: a reply's type (a restatement
// counts only the replies it lists), the header's session id. A line
// holding none of them (the user's messages, tool output, restatements of
// the last update time) yields nothing and changes nothing, and is passed
// over unparsed.
bool may_matter(std::string_view line) {
  static const probe::Needles kMarks{R"("gemini")", R"("sessionId")", R"(\u)"};
  return kMarks.any(line);
}

// The members a reply reads, and after them those a line reads besides.
constexpr std::array<std::string_view, 6> kReplyNames = {"type", "tokens", "id", "toolCalls", "model", "timestamp"};
constexpr std::array<std::string_view, 8> kLineNames = {"type",  "tokens",    "id",   "toolCalls",
                                                        "model", "timestamp", "$set", "sessionId"};
constexpr size_t kSet = 6;
constexpr size_t kSessionId = 7;

}  // namespace

uint64_t reply_digest(std::string_view session, std::string_view id) { return key_hash(session, id); }

ChatFile ChatFile::at(const std::filesystem::path& path) {
  ChatFile chat;
  if (path.has_filename()) {
    const std::string stem = path.stem().string();
    if (text::is_valid_utf8(stem)) {
      std::string_view rest = stem;
      while (rest.starts_with("session-")) rest.remove_prefix(8);
      chat.session = std::string(rest);
    }
  }
  const std::filesystem::path folder = path.parent_path();
  if (folder.filename() == "chats") {
    if (auto root = read_side_file(folder.parent_path() / ".project_root")) {
      if (text::is_valid_utf8(*root)) {
        const std::string_view project = text::trim(*root);
        if (!project.empty()) chat.project = std::string(project);
      }
    }
  }
  return chat;
}

std::vector<Record> GeminiParser::line(ChatFile& chat, std::string_view text) {
  std::vector<Record> out;
  line(chat, text, out);
  return out;
}

void GeminiParser::line(ChatFile& chat, std::string_view text, std::vector<Record>& out) {
  if (text.size() > kLongestLine || !may_matter(text)) return;
  // One pass over the line finds what a reply reads as well as what a
  // restatement or the header does.
  const auto root = pulled::line_members(text, kLineNames);
  if (!root) return;
  const Value line = pulled::whole(text);
  if (!pulled::is(line, Kind::Object)) return;
  if (const Value set = (*root)[kSet]) {
    const Value messages = pulled::member(set, "messages");
    if (!pulled::is(messages, Kind::Array)) return;
    json::Pull p(*messages);
    p.array();
    while (p.element()) {
      const Value message = p.value();
      if (pulled::is(message, Kind::Object)) reply(chat, pulled::members(message, kReplyNames), message, out);
    }
    return;
  }
  if ((*root)[0]) {
    ReplyMembers found;
    std::copy_n(root->begin(), found.size(), found.begin());
    reply(chat, found, line, out);
  } else if (auto session = pulled::text((*root)[kSessionId])) {
    chat.session = std::move(session);
  }
}

void GeminiParser::reply(const ChatFile& chat, const ReplyMembers& found, Value message, std::vector<Record>& out) {
  std::string scratch;
  if (pulled::text_view(found[0], scratch) != "gemini") return;
  // A reply still being written has no counts yet: it counts when they come.
  const auto tokens = found[1];
  if (!tokens) return;
  const std::string_view session = chat.session ? std::string_view(*chat.session) : std::string_view();
  std::string id_scratch;
  const auto id = pulled::text_view(found[2], id_scratch);
  const uint64_t digest = id ? reply_digest(session, *id) : content_digest(session, message);
  std::optional<uint64_t> tool_calls;
  if (auto calls = found[3]; pulled::is(calls, Kind::Array)) tool_calls = pulled::count(calls);
  const bool counted = !seen.insert(digest).second;
  if (counted) {
    // Only a copy that names more tool calls than this run reported says more.
    auto known = id ? tools.find(digest) : tools.end();
    if (known == tools.end() || !tool_calls || *tool_calls <= known->second) return;
  }
  if (id) tools[digest] = tool_calls.value_or(0);

  static constexpr std::array<std::string_view, 5> kCounts = {"input", "output", "cached", "thoughts", "tool"};
  const auto counts = pulled::members(tokens, kCounts);
  const uint64_t input = pulled::num(counts[0]);
  const uint64_t output = pulled::num(counts[1]);
  const uint64_t cached = pulled::num(counts[2]);
  const uint64_t thoughts = pulled::num(counts[3]);
  const uint64_t tool = pulled::num(counts[4]);

  UsageSample s;
  s.agent = Agent::GeminiCli;
  s.session = session;
  s.model = pulled::text(found[4]);
  if (auto stamp = pulled::text_view(found[5], scratch)) s.at_ms = time::parse_rfc3339_ms(*stamp).value_or(0);
  s.project = chat.project;
  const uint64_t prompt = plus(input, tool);
  s.tokens.input = prompt > cached ? prompt - cached : 0;
  s.tokens.output = plus(output, thoughts);
  s.tokens.cache_read = cached;
  s.tokens.reasoning = thoughts;
  CallDetail& d = s.detail;
  if (id) d.key = fmt::format("gm:{}:{}", session, *id);
  d.absolute = s.tokens;
  d.tool_calls = tool_calls;
  d.context_tokens = prompt;
  if (counted) s.tokens = Tokens{};
  out.emplace_back(std::move(s));
}

}  // namespace usage::gemini
