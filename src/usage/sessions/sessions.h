#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/tree.h"
#include "usage/sample/sample.h"

// The earlier sessions one kind of agent ran in one project folder, newest
// first, each with its id, folder and the first line of its first prompt,
// read from the top of the agents' own transcripts so the user can pick one
// to resume. Keeps no state: find() reads files and blocks, so its caller
// runs it off the UI thread; filter() is cheap and runs anywhere.
namespace usage::sessions {

// A transcript root as the finder needs it: whose transcripts, and where.
struct Root {
  Agent agent = Agent::ClaudeCode;
  std::filesystem::path folder;
  friend bool operator==(const Root&, const Root&) = default;
};

struct SessionSummary {
  std::string id;
  std::string cwd;     // as the transcript records it (a Gemini chat's project)
  std::string prompt;  // the first prompt's first line; empty when none was found
  uint64_t modified_ms = 0;  // the file's last change; 0 when unknown or before 1970
  Agent agent = Agent::ClaudeCode;
  friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

inline constexpr size_t kDefaultLimit = 200;
// Only the top of a transcript is read: the id, folder and first prompt
// are all near its start.
inline constexpr size_t kHeadBytes = 65'536;
// Transcripts are found at most this many folder levels below a root.
inline constexpr size_t kMaxFolderDepth = 6;
// Prompts are cut to this many characters, then "…".
inline constexpr size_t kPromptChars = 160;

// At most `max` rows of `agent`'s sessions whose folder is `project`, newest
// transcript first, one per session id. Never fails: what cannot be read is
// skipped.
std::vector<SessionSummary> find(std::span<const Root> roots, Agent agent, const std::filesystem::path& project,
                                 size_t max = kDefaultLimit);

// The rows whose prompt or id holds the trimmed query, both compared in
// lower case; every row for an empty query. In the rows' order.
std::vector<const SessionSummary*> filter(std::span<const SessionSummary> rows, std::string_view query);

// The parts of find(), open for their tests.
using Found = std::vector<std::pair<std::filesystem::path, uint64_t>>;
// Adds the ".jsonl" files under `folder` (symbolic links not followed),
// with their modification times.
void transcripts(const std::filesystem::path& folder, size_t depth, Found& found);
// The first line of a prompt, trimmed and cut; nothing for an empty one or
// one starting with "<" (the agent's own context, not the user's words).
std::optional<std::string> prompt_line(std::string_view message);
// A message content's text: a string, or the "text" of an array's objects
// joined with spaces.
std::optional<std::string> content_text(const json::Tree& content);
// Folders compared with "\" as "/" and trailing slashes dropped; case counts.
bool same_dir(std::string_view a, std::string_view b);

}  // namespace usage::sessions
