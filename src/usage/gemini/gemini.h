#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "usage/sample/pulled.h"
#include "usage/sample/record.h"

// Gemini CLI chat files read one line at a time into usage samples.
//
//   usage::gemini::GeminiParser parser;                  // one per Gemini home
//   auto chat = usage::gemini::ChatFile::at(path);       // one per chat file
//   for (auto line : lines) for (auto& r : parser.line(chat, line)) ...
//
// A chat file holds a header line with the chat's "sessionId", one line per
// message, and "$set" lines that list messages again; a rewritten file
// repeats them all. The parser remembers every reply it counted (a digest
// per reply, shared by the home's chat files and kept across scans), so a
// reply counts once however often it is read. A reply with an "id" is known
// by the chat's session and that id; one without is known by its content,
// so restating it counts nothing either.
//
// Threads: both types belong to the one scanner that owns them.
namespace usage::gemini {

// What one chat file tells about its replies.
struct ChatFile {
  std::optional<std::string> session;  // from the file name, then the header line's "sessionId"
  std::optional<std::string> project;  // ".project_root" beside the "chats" folder

  // Reads ".project_root" from disk; never fails.
  static ChatFile at(const std::filesystem::path& path);

  friend bool operator==(const ChatFile&, const ChatFile&) = default;
};

class GeminiParser {
 public:
  // Digests of the replies counted; it only grows.
  std::unordered_set<uint64_t> seen;
  // The tool calls reported so far of each reply with an "id", by its
  // digest. A reply is first written without its tool calls and again as
  // they are scheduled and run; a copy with more of them reports them in a
  // sample without tokens. A reply counted in a state saved before this
  // was kept has no entry, and its copies add nothing.
  std::unordered_map<uint64_t, uint64_t> tools;

  // One line of the chat file (without its line end): only samples, in
  // message order. Never fails.
  std::vector<Record> line(ChatFile& chat, std::string_view text);
  // The same, the samples appended to `out`.
  void line(ChatFile& chat, std::string_view text, std::vector<Record>& out);

  // One message value: a sample appended when it is a model reply not
  // counted before.
  // A message's members: "type", "tokens", "id", "toolCalls", "model",
  // "timestamp" (as reply_members finds them), and the message itself.
  using ReplyMembers = std::array<pulled::Value, 6>;
  void reply(const ChatFile& chat, const ReplyMembers& found, pulled::Value message, std::vector<Record>& out);

  friend bool operator==(const GeminiParser&, const GeminiParser&) = default;
};

// The digest a reply with an "id" is remembered by.
uint64_t reply_digest(std::string_view session, std::string_view id);

}  // namespace usage::gemini
