#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// Whether an agent wrote down a session of its own, so that asking it to
// resume that session can work. An agent asked for a session it never
// wrote down does not start it afresh: Claude Code asks the user what to
// resume, Gemini CLI ends at once ("No previous sessions found for this
// project", exit 42) and so does Copilot CLI ("No session, task, or name
// matched", exit 1). A launch then starts such a session afresh instead.
//
//   if (!sessions_used::gemini(home, id)) session.launched = false;
//
// Only a plain id (ASCII letters, digits, "-", "_") names a file: anything
// else counts as never written down. Nothing here fails: what cannot be
// read counts as not written down, except where said otherwise.
namespace korvale_desktop::crew::launch::sessions_used {

// Claude Code: "<config_dir>/projects/<any folder>/<id>.jsonl" exists.
bool claude(const std::filesystem::path& config_dir, std::string_view session_id);

// Gemini CLI, whose home (GEMINI_CLI_HOME, else HOME) holds ".gemini": a
// chat file of the session in any project's "chats" folder under
// ".gemini/tmp" keeps a message Gemini CLI resumes. Only files named as
// Gemini CLI names them ("session-…-<first 8 characters of the id>" with
// ".jsonl", or ".json" for the older whole-document form) are read; one
// larger than kChatReadLimit counts as written down without being read.
bool gemini(const std::filesystem::path& gemini_home, std::string_view session_id);
inline constexpr std::uintmax_t kChatReadLimit = 4u << 20;

// Copilot CLI, whose home is COPILOT_HOME (else ~/.copilot): its events
// file "session-state/<id>/events.jsonl" is not empty. A session that only
// started has its folder, but no events.
bool copilot(const std::filesystem::path& copilot_home, std::string_view session_id);

// The text of one Gemini CLI chat file: whether it is session `session_id`'s
// (not a subagent's) and keeps, after the file's rewinds, removals, patches
// and replacements, a message Gemini CLI resumes: a user message other than
// an empty one, a slash command, a "?" or the CLI's own context, or a reply
// with text, tool calls or thoughts. Lines that do not read are skipped; a
// text whose lines name no session is read as one older document.
bool resumable_gemini_chat(std::string_view text, std::string_view session_id);

}  // namespace korvale_desktop::crew::launch::sessions_used
