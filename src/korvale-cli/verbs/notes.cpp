// Notes wired to the agent (list, read, write, edit, append, create) and the
// canvas's git sync.
#include <fmt/format.h>

#include "korvale-cli/verbs/verbs.h"
#include "platform/errors/try.h"

namespace korvale_cli::verbs {
namespace {

using bridge_wire::WireCommand;
using bridge_wire::WireResponse;

// The short form answers a bare `note`; the long form answers a verb that is unknown or has the
// wrong number of words.
constexpr std::string_view kShortUsage = "usage: korvale note list | read | write | edit | append | create";
constexpr std::string_view kLongUsage =
    "usage: korvale note list | note read <note> [start [count]] | note write <note> <content...|-> | note edit "
    "<note> <old> <new> | note append <note> <content...|-> | note create <name> [content...]";

Outcome long_usage() { return std::unexpected(std::string(kLongUsage)); }

// Shared by write, append and edit: the bridge answers all three with NoteAppended, whose result
// is printed as JSON. Any other kind of answer becomes an error.
Outcome note_change(Session& session, const WireCommand& command) {
  auto answer = TRY(session.call(command));
  const auto* appended = answer.get_if<WireResponse::NoteAppended>();
  if (appended == nullptr) return std::unexpected(session::unexpected(answer));
  return json(appended->result);
}

// The note's lines numbered from 1, `start` on, at most `count` of them.
std::string numbered(std::string_view content, uint64_t start, std::optional<uint64_t> count) {
  std::string out;
  uint64_t number = 0;
  uint64_t shown = 0;
  size_t at = 0;
  while (at < content.size()) {
    const size_t newline = content.find('\n', at);
    std::string_view text =
        content.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
    at = newline == std::string_view::npos ? content.size() : newline + 1;
    ++number;
    if (number < start) continue;
    if (count && shown == *count) break;
    while (text.ends_with('\r')) text.remove_suffix(1);
    out += fmt::format("{:>5}  {}\n", number, text);
    ++shown;
  }
  return out;
}

// Expects two to four words, which note has checked: the verb, the note, then start and count.
// Both numbers are parsed before the request, so a bad one is refused without asking the bridge.
Outcome read_note(Session& session, Words words) {
  uint64_t start = 1;
  std::optional<uint64_t> count;
  if (words.size() >= 3) {
    auto n = TRY(args::positive(words[2]));
    start = n;
  }
  if (words.size() == 4) {
    auto n = TRY(args::positive(words[3]));
    count = n;
  }
  auto answer = TRY(session.call(WireCommand::NoteRead{words[1]}));
  const auto* note = answer.get_if<WireResponse::Note>();
  if (note == nullptr) return std::unexpected(session::unexpected(answer));
  return numbered(note->note.content, start, count);
}

}  // namespace

// Picks the action by verb and word count together. A known verb with the wrong count matches no
// branch and falls through to the long usage at the end.
Outcome note(Session& session, Tool& tool, Words words) {
  if (words.empty()) return std::unexpected(std::string(kShortUsage));
  const std::string& verb = words[0];
  const size_t n = words.size();
  if (verb == "list" && n == 1) {
    auto answer = TRY(session.call(WireCommand::Notes{}));
    const auto* notes = answer.get_if<WireResponse::Notes>();
    if (notes == nullptr) return std::unexpected(session::unexpected(answer));
    return json(notes->notes);
  }
  if (verb == "read" && n >= 2 && n <= 4) return read_note(session, words);
  if ((verb == "write" || verb == "append") && n >= 3) {
    auto content = TRY(args::content(words.subspan(2), tool.read_stdin));
    if (verb == "write") return note_change(session, WireCommand::NoteWrite{words[1], std::move(content)});
    return note_change(session, WireCommand::NoteAppend{words[1], std::move(content)});
  }
  // Takes exactly four words, so an old or new text with spaces must be quoted in the shell.
  // Unlike write and append, edit does not pass its texts through args::content and never reads
  // standard input.
  if (verb == "edit" && n == 4) return note_change(session, WireCommand::NoteEdit{words[1], words[2], words[3]});
  if (verb == "create" && n >= 2) {
    // Stays unset when only a name was given, so the request tells a note created without content
    // from one created with some.
    std::optional<std::string> content;
    if (n > 2) {
      auto text = TRY(args::content(words.subspan(2), tool.read_stdin));
      content = std::move(text);
    }
    auto answer = TRY(session.call(WireCommand::NoteCreate{bridge_wire::NoteCreateSpec{words[1], std::move(content)}}));
    const auto* created = answer.get_if<WireResponse::NoteCreated>();
    if (created == nullptr) return std::unexpected(session::unexpected(answer));
    return line(fmt::format("created note {} ({})", created->note.name, created->note.id));
  }
  return long_usage();
}

Outcome sync(Session& session, Words words) {
  if (words.size() > 1) return std::unexpected(usage("sync [machine]"));
  std::optional<std::string> machine;
  if (words.size() == 1) machine = words[0];
  auto answer = TRY(session.call(WireCommand::Sync{machine}));
  const auto* synced = answer.get_if<WireResponse::Synced>();
  if (synced == nullptr) return std::unexpected(session::unexpected(answer));
  std::string out;
  // Line feeds go between the lines and one is added after the last, so an answer with no lines
  // prints a single line feed.
  for (size_t k = 0; k < synced->lines.size(); ++k) {
    if (k > 0) out += '\n';
    out += synced->lines[k];
  }
  return out + "\n";
}

}  // namespace korvale_cli::verbs
