// The past sessions of an agent in a project folder, read from this
// computer's transcript files, for the agent sheet's session finder: those
// of Claude Code, Codex, Gemini CLI and Copilot CLI, below the roots given
// (sheet_roots.h chooses them). Files are read newest first, one summary per
// session id. Runs off the UI thread on copies of what it reads; an
// unreadable file or line is skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/crew/launch/environment.h"
#include "model/agent.h"

namespace korvale_desktop::canvas::agent_sheet {

enum class TranscriptKind : uint8_t {
  Claude,
  Codex,
  Gemini,
  Copilot,
};

struct TranscriptRoot {
  std::filesystem::path folder;
  TranscriptKind kind = TranscriptKind::Claude;
  friend bool operator==(const TranscriptRoot&, const TranscriptRoot&) = default;
};

struct SessionSummary {
  std::string id;
  int64_t time_ms = 0;       // since the Unix epoch: the transcript's last change
  std::string first_prompt;  // its first prompt's first line; may be empty
  friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};

inline constexpr size_t kSessionLimit = 200;

struct SessionSearch {
  std::vector<TranscriptRoot> roots;
  TranscriptKind kind = TranscriptKind::Claude;
  std::string project_folder;
  size_t limit = kSessionLimit;
};

// The transcript kind of the sheet's program; none for programs without a
// finder (shell, OpenCode, Grok, Antigravity, a custom command).
std::optional<TranscriptKind> transcript_kind(const model::node::AgentPreset& preset);

// This computer's transcript roots of every kind that exist now. Only
// absolute folders count: a relative variable or home names no root.
std::vector<TranscriptRoot> default_roots(const crew::launch::LaunchEnvironment& environment);

// At most `limit` sessions whose recorded working folder is the project
// folder, newest transcript first.
std::vector<SessionSummary> find_sessions(const SessionSearch& search);

// All when the trimmed text is empty; else those whose first prompt,
// lowercased, holds the lowercased text, or whose id holds it.
std::vector<SessionSummary> filter_sessions(const std::vector<SessionSummary>& sessions, std::string_view text);

}  // namespace korvale_desktop::canvas::agent_sheet
