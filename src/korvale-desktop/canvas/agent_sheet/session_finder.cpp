// The reading of transcripts is the usage library's (usage::sessions), for
// every agent kind, and so is the choice of roots; this side picks the home
// and kind and keeps the rows in the form the sheet shows.
#include "korvale-desktop/canvas/agent_sheet/session_finder.h"

#include "platform/text/utf8.h"
#include "usage/scan/roots.h"
#include "usage/sessions/sessions.h"

namespace korvale_desktop::canvas::agent_sheet {

namespace fs = std::filesystem;

namespace {

// Treats a blank value like a missing one, so that the caller can go on to its next candidate. A
// value that passes comes back untrimmed, with the spaces around it intact.
std::optional<std::string> set_value(const std::optional<std::string>& value) {
  if (!value || text::trim(*value).empty()) return std::nullopt;
  return value;
}

usage::Agent agent_of(TranscriptKind kind) {
  switch (kind) {
    case TranscriptKind::Claude: return usage::Agent::ClaudeCode;
    case TranscriptKind::Codex: return usage::Agent::Codex;
    case TranscriptKind::Gemini: return usage::Agent::GeminiCli;
    case TranscriptKind::Copilot: return usage::Agent::CopilotCli;
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so a
  // compiler that warns of unhandled enumerators can point here when a kind is added; kind_of
  // needs the same new case.
  return usage::Agent::ClaudeCode;
}

TranscriptKind kind_of(usage::Agent agent) {
  switch (agent) {
    case usage::Agent::ClaudeCode: return TranscriptKind::Claude;
    case usage::Agent::Codex: return TranscriptKind::Codex;
    case usage::Agent::GeminiCli: return TranscriptKind::Gemini;
    case usage::Agent::CopilotCli: return TranscriptKind::Copilot;
  }
  return TranscriptKind::Claude;
}

// The braces fill the sheet's summary by position: id, time, first prompt. Reordering that
// struct's fields means changing this line too.
SessionSummary summary_of(const usage::sessions::SessionSummary& row) {
  return {row.id, static_cast<int64_t>(row.modified_ms), row.prompt};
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

std::vector<TranscriptRoot> default_roots(const crew::launch::LaunchEnvironment& environment) {
  // The first candidate that is not blank wins. With usage_home set to two spaces and user_profile
  // to a folder, the folder becomes the home; with all three blank there are no roots, even if one
  // of the variables below is set.
  std::optional<std::string> home = set_value(environment.usage_home);
  if (!home) home = set_value(environment.user_profile);
  if (!home) home = set_value(environment.home);
  if (!home) return {};
  // Answers from the captured launch environment instead of the process's own variables. The
  // capture is by reference, which holds because the reader is used within this call alone. A name
  // not listed here reads as unset.
  const usage::scan::EnvReader variable = [&environment](std::string_view name) -> std::optional<std::string> {
    if (name == "CLAUDE_CONFIG_DIR") return environment.claude_config_dir;
    if (name == "CODEX_HOME") return environment.codex_home;
    if (name == "GEMINI_CLI_HOME") return environment.gemini_cli_home;
    if (name == "COPILOT_HOME") return environment.copilot_home;
    return std::nullopt;
  };
  std::vector<TranscriptRoot> roots;
  for (const usage::scan::Root& root : usage::scan::default_roots(fs::path(*home), variable)) {
    roots.push_back({root.dir, kind_of(root.agent)});
  }
  return roots;
}

std::vector<SessionSummary> find_sessions(const SessionSearch& search) {
  std::vector<usage::sessions::Root> roots;
  // Roots of every kind go in, each tagged with its agent; the wanted kind is passed separately to
  // the search.
  for (const TranscriptRoot& root : search.roots) roots.push_back({agent_of(root.kind), root.folder});
  std::vector<SessionSummary> out;
  for (const auto& row : usage::sessions::find(roots, agent_of(search.kind), search.project_folder, search.limit)) {
    out.push_back(summary_of(row));
  }
  return out;
}

std::vector<SessionSummary> filter_sessions(const std::vector<SessionSummary>& sessions, std::string_view text) {
  // The rows travel in the usage library's form only for the match itself.
  std::vector<usage::sessions::SessionSummary> rows;
  rows.reserve(sessions.size());
  // Row i is built from sessions[i], and the index step below relies on that. The empty value, the
  // zero and the agent are fillers: they never reach the caller, who gets the sheet's own
  // summaries back.
  for (const SessionSummary& s : sessions) rows.push_back({s.id, {}, s.first_prompt, 0, usage::Agent::ClaudeCode});
  std::vector<SessionSummary> out;
  // The filter hands back pointers into rows, so the distance from its start is the index of the
  // match: a pointer to the third row gives 2, hence sessions[2] with its time intact. Rows must
  // not grow or move before this loop ends.
  for (const auto* row : usage::sessions::filter(rows, text)) out.push_back(sessions[static_cast<size_t>(row - rows.data())]);
  return out;
}

}  // namespace korvale_desktop::canvas::agent_sheet
