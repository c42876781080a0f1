/*
 * Tells whether an agent's own files on disk hold a session that can be taken up again under a
 * given id. For Claude a file of the right name is enough, and for Copilot an events file that
 * isn't empty. Gemini chats are found by name and then replayed record by record into a Chat,
 * whose final state decides. Each of the three searches refuses an id that isn't plain before it
 * builds a path, and answers false when the folder can't be opened.
 */
#include "korvale-desktop/crew/launch/sessions/sessions_used.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/json/tree.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::crew::launch::sessions_used {
namespace {

namespace fs = std::filesystem;

// The id becomes part of a path, so "/" and "." must not pass: "../x" is refused. An empty id is
// refused too, since it would name the parent folder or a bare ".jsonl".
bool plain_id(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// ---- Gemini CLI's chat records, judged as Gemini CLI judges them

const json::Tree* member(const json::Tree& tree, std::string_view key) {
  if (!tree.is_object()) return nullptr;
  auto it = tree.find(key);
  return it == tree.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json::Tree& tree, std::string_view key) {
  const json::Tree* value = member(tree, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// A message's content as Gemini CLI writes it out to judge it: strings as
// they are, parts by their text, and the parts that are not text (calls,
// pictures, thoughts) as a mark that is never empty.
void append_content(const json::Tree& content, std::string& out) {
  if (content.is_string()) {
    out += content.get<std::string>();
  } else if (content.is_array()) {
    // Parts are joined with nothing between them, so "/he" and "lp" are judged as "/help".
    for (const json::Tree& part : content) append_content(part, out);
  } else if (content.is_object()) {
    static constexpr std::string_view kMarked[] = {"videoMetadata", "thought",      "codeExecutionResult",
                                                   "executableCode", "fileData",    "functionCall",
                                                   "functionResponse", "inlineData"};
    // The marks are looked for before the text: a part with both "thought" and "text" adds
    // "[part]", not its text. A message holding only a picture so still counts as having content.
    if (std::ranges::any_of(kMarked, [&](std::string_view key) { return content.contains(key); })) {
      out += "[part]";
    } else if (auto text = string_member(content, "text")) {
      out += *text;
    }
  }
}

std::string content_text(const json::Tree* content) {
  std::string out;
  if (content != nullptr) append_content(*content, out);
  return out;
}

bool non_empty_array(const json::Tree* value) { return value != nullptr && value->is_array() && !value->empty(); }

struct ChatMessage {
  std::string id;
  std::string type;
  std::string content;
  bool calls_or_thoughts = false;

  // Whether this message alone makes the chat worth resuming. The content is trimmed first, so "
  // /help" is a command like "/help" and doesn't count. A "gemini" message without text counts if
  // it has calls or thoughts; other types, the empty one included, never do.
  bool resumable() const {
    const std::string_view said = text::trim(content);
    if (type == "user") {
      return !said.empty() && !said.starts_with('/') && !said.starts_with('?') &&
             !said.starts_with("<session_context>") && !said.starts_with("<hook_context>");
    }
    if (type == "gemini") return !said.empty() || calls_or_thoughts;
    return false;
  }
};

// A message record: an "id" text, and not a patch.
std::optional<ChatMessage> message_of(const json::Tree& record) {
  auto id = string_member(record, "id");
  if (!id || record.contains("$patch")) return std::nullopt;
  return ChatMessage{.id = std::move(*id),
                     .type = string_member(record, "type").value_or(""),
                     .content = content_text(member(record, "content")),
                     .calls_or_thoughts = non_empty_array(member(record, "toolCalls")) ||
                                          non_empty_array(member(record, "thoughts"))};
}

// The state of a chat after the records read so far. Message ids are unique, because messages are
// added only through put, and their order matters, because a rewind cuts the list at a position.
struct Chat {
  std::optional<std::string> session;
  bool project_hash = false;
  std::optional<std::string> kind;
  std::vector<ChatMessage> messages;

  std::vector<ChatMessage>::iterator find(std::string_view id) {
    return std::ranges::find(messages, id, &ChatMessage::id);
  }
  // A known id is replaced where it stands, so a message written again keeps its place for later
  // rewinds.
  void put(ChatMessage message) {
    if (auto it = find(message.id); it != messages.end()) {
      *it = std::move(message);
    } else {
      messages.push_back(std::move(message));
    }
  }
  // Only fields that are present as text overwrite, so a later "$set" naming just "kind" keeps the
  // session id. The project hash itself isn't kept, only that one was seen.
  void take_metadata(const json::Tree& fields) {
    if (auto id = string_member(fields, "sessionId")) session = std::move(id);
    if (string_member(fields, "projectHash")) project_hash = true;
    if (auto k = string_member(fields, "kind")) kind = std::move(k);
  }
  void add_messages(const json::Tree* list) {
    if (list == nullptr || !list->is_array()) return;
    for (const json::Tree& entry : *list) {
      if (auto message = message_of(entry)) put(std::move(*message));
    }
  }
  // Changes nothing but the content: type, calls and thoughts stay as first recorded. An unknown
  // id adds no message, and missing or null content leaves the old one.
  void patch(const json::Tree& change) {
    auto id = string_member(change, "id");
    const json::Tree* content = member(change, "content");
    if (!id || content == nullptr || content->is_null()) return;
    if (auto it = find(*id); it != messages.end()) it->content = content_text(content);
  }

  // One line of the chat file.
  void line(const json::Tree& record) {
    // A record is taken as the first kind that fits. Messages come before metadata, so a record
    // with both "id" and "sessionId" is a message and leaves the metadata alone.
    if (!record.is_object()) return;
    if (auto rewind = string_member(record, "$rewindTo")) {
      // Back to before that message; a message not found takes all of them.
      auto it = find(*rewind);
      // With messages a, b, c, a rewind to b leaves a; a rewind to an unknown x leaves none.
      messages.erase(it == messages.end() ? messages.begin() : it, messages.end());
    } else if (const json::Tree* change = member(record, "$patch"); change != nullptr && change->is_object()) {
      patch(*change);
      if (const json::Tree* updates = member(*change, "updates"); updates != nullptr && updates->is_array()) {
        for (const json::Tree& update : *updates) patch(update);
      }
      // Removals come after the updates, so a message named in both ends up gone.
      if (const json::Tree* removed = member(*change, "removeIds"); removed != nullptr && removed->is_array()) {
        for (const json::Tree& gone : *removed) {
          if (!gone.is_string()) continue;
          const std::string id_gone = gone.get<std::string>();
          std::erase_if(messages, [&](const ChatMessage& m) { return m.id == id_gone; });
        }
      }
    } else if (auto message = message_of(record)) {
      put(std::move(*message));
    } else if (const json::Tree* set = member(record, "$set"); set != nullptr && set->is_object()) {
      if (const json::Tree* all = member(*set, "messages"); all != nullptr && all->is_array()) {
        // A "messages" array in "$set" replaces the whole list, and an empty one clears it.
        // Without the array the messages stay.
        messages.clear();
        add_messages(all);
      }
      take_metadata(*set);
    } else if (string_member(record, "sessionId") && string_member(record, "projectHash")) {
      take_metadata(record);
      add_messages(member(record, "messages"));
    }
  }

  // An unset session equals no id, so it fails; an unset kind differs from "subagent", so it
  // passes.
  bool resumable_as(std::string_view id) const {
    return session == id && kind != "subagent" && std::ranges::any_of(messages, &ChatMessage::resumable);
  }
};

std::optional<std::string> read_small(const fs::path& file, std::uintmax_t limit) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // The size is checked before the buffer is made, so no more than the limit is ever allocated.
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The file may have shrunk since its size was asked; cutting to what was read drops the zero
  // bytes left at the end.
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

bool regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

// The caller names no project, so each folder under "projects" is tried. The file is not opened:
// its name is the whole proof.
bool claude(const fs::path& config_dir, std::string_view session_id) {
  if (!plain_id(session_id)) return false;
  const std::string name = fmt::format("{}.jsonl", session_id);
  std::error_code error;
  fs::directory_iterator projects(config_dir / "projects", error);
  if (error) return false;
  for (const auto& entry : projects) {
    if (regular(entry.path() / name)) return true;
  }
  return false;
}

bool resumable_gemini_chat(std::string_view text, std::string_view session_id) {
  Chat chat;
  for (std::string_view rest = text; !rest.empty();) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (text::trim(line).empty()) continue;
    // A line that doesn't parse is passed over, so a half-written last record doesn't spoil the
    // ones before it.
    if (auto record = json::parse_tree(line)) chat.line(*record);
  }
  // Once the lines gave both a session and a project hash, their verdict is final, even when it is
  // false. A document spread over several lines usually gives neither and is parsed whole below.
  if (chat.session && chat.project_hash) return chat.resumable_as(session_id);
  // The older form: one document with the session's id and its messages.
  Chat whole;
  auto document = json::parse_tree(text);
  if (!document || !document->is_object() || !document->contains("sessionId")) return false;
  whole.take_metadata(*document);
  whole.add_messages(member(*document, "messages"));
  return whole.resumable_as(session_id);
}

bool gemini(const fs::path& gemini_home, std::string_view session_id) {
  if (!plain_id(session_id)) return false;
  // File names carry just the first eight characters of the id: "1b2c3d4e-5f60" looks for names
  // ending in "-1b2c3d4e.jsonl" or "-1b2c3d4e.json". Sessions can share those eight, so the full
  // id is compared inside the file.
  const std::string tail = fmt::format("-{}", session_id.substr(0, 8));
  std::error_code error;
  fs::directory_iterator projects(gemini_home / ".gemini" / "tmp", error);
  if (error) return false;
  for (const auto& project : projects) {
    std::error_code chats_error;
    fs::directory_iterator chats(project.path() / "chats", chats_error);
    // A project folder without chats is skipped; the search goes on with the next.
    if (chats_error) continue;
    for (const auto& entry : chats) {
      const std::string name = entry.path().filename().string();
      const bool named = name.starts_with("session-") &&
                         (name.ends_with(tail + ".jsonl") || name.ends_with(tail + ".json"));
      if (!named || !regular(entry.path())) continue;
      std::error_code size_error;
      // A chat over the limit is accepted on its name alone, unread. On failure file_size returns
      // the largest value, which would pass the comparison, so the error is tested after it.
      if (fs::file_size(entry.path(), size_error) > kChatReadLimit && !size_error) return true;
      auto bytes = read_small(entry.path(), kChatReadLimit);
      if (bytes && resumable_gemini_chat(*bytes, session_id)) return true;
    }
  }
  return false;
}

bool copilot(const fs::path& copilot_home, std::string_view session_id) {
  if (!plain_id(session_id)) return false;
  const fs::path events = copilot_home / "session-state" / std::string(session_id) / "events.jsonl";
  std::error_code ec;
  // As file_size gives the largest value on failure, "> 0" alone would take an unreadable size for
  // a used session; "!ec" rules that out.
  return regular(events) && fs::file_size(events, ec) > 0 && !ec;
}

}  // namespace korvale_desktop::crew::launch::sessions_used
