#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/bridge.h"
#include "korvale-desktop/canvas/surface/usage/usage_paint.h"
#include "model/agent.h"
#include "model/ids.h"
#include "ui_tokens/palette.h"
#include "usage/meter/meter.h"
#include "usage_stats/prices/price_table.h"

// The token sections of the usage panel: what the agents on this computer
// used lately, the rate limits in force, what each agent of the canvas used
// and cost, the tasks a limit holds back, and the models, accounts and
// projects of the last day. Every row is summed from the meter's samples,
// the transcripts' own counts, as the totals are, and priced as the
// statistics price them. Pure: everything comes in as arguments and is
// recomputed on every render of an open panel.
//
//   std::lock_guard lock(record.mutex);
//   const Sections built = token_sections({.now_ms = now, .meter = record.meter, .nodes = nodes,
//                                          .held = hub.queued(canvas_key), .canvas = palette.canvas});
//   for (const auto& s : built.sections) panel.child(section_view(s, built.colours, palette));
namespace korvale_desktop::canvas::surface::usage_panel {

inline constexpr int64_t kFiveHoursMs = 18'000'000;
inline constexpr int64_t kDayMs = 86'400'000;
inline constexpr int64_t kWeekMs = 604'800'000;

// A terminal node of the canvas as the "This canvas" section reads it.
struct SessionNode {
  model::NodeId id;
  std::string title;
  std::optional<model::node::AgentPreset> agent;
  // Every agent session the node's agent ran, the one it remembers first: a
  // /clear or a new chat starts another, and its tokens are the node's too.
  std::vector<std::string> sessions;
  // How many of them, from the front, the node itself remembers; the rest
  // its host announced. A session two nodes name is the one's that
  // remembers it, else the first's in canvas order.
  size_t own = 0;
};

// A folder the "Projects" section names otherwise than by its last
// component: a layer's checkout ("app · Fix login").
struct FolderName {
  std::string folder;
  std::string label;
  friend bool operator==(const FolderName&, const FolderName&) = default;
};

struct SectionsInput {
  int64_t now_ms = 0;
  const ::usage::meter::Meter& meter;
  // The canvas's nodes in canvas order (terminal numbers name held tasks).
  const std::vector<SessionNode>& nodes;
  // The canvas's queued tasks as its host reports them.
  const std::vector<host_wire::bridge::QueuedTask>& queued;
  ui_tokens::Color canvas = 0;  // the palette's canvas colour, for the dots
  // Folders with names of their own (the layers' checkouts); may be empty.
  std::span<const FolderName> folders = {};
  // False while those names are not read yet: the projects are left out
  // rather than shown with a layer's checkout under its folder's name.
  bool folders_read = true;
  // Accounts billed by the call (API keys, another endpoint): no five-hour
  // window is estimated for them.
  const std::set<std::string, std::less<>>* per_call_accounts = nullptr;
  // The list prices the statistics use; none: no row shows a cost.
  const ::usage_stats::prices::PriceTable* prices = nullptr;
};

struct Sections {
  std::vector<UsageSection> sections;  // only those with rows
  RowColours colours;
  uint64_t day_tokens = 0;  // the last day's total, as the chip shows it
  friend bool operator==(const Sections&, const Sections&) = default;
};

Sections token_sections(const SectionsInput& in);

// Input + output + cache read + cache write of the samples not older than
// `from_ms`.
uint64_t tokens_since(const ::usage::meter::Meter& meter, int64_t from_ms);

// The transcript-reading agent behind a node's program; none for the
// programs whose usage is not read.
std::optional<::usage::Agent> transcript_agent(const model::node::AgentPreset& preset);

// "week", "5 h", "90 min".
std::string window_text(uint64_t minutes);
// "Claude Code", "Codex", "Gemini CLI", "Copilot CLI".
std::string_view agent_name(::usage::Agent agent);
// The program's dot colour on the canvas colour.
uint32_t agent_colour(::usage::Agent agent, ui_tokens::Color canvas);
// The label and value of a rate limit's row.
UsageRow limit_row(const ::usage::RateLimit& limit, int64_t now_ms);
// The last non-empty component of a folder path, split at "/" and "\"; the
// path whole when it has none.
std::string_view project_key(std::string_view path);
// The name of the folder an agent worked in: the label of the deepest named
// folder holding it, else its project_key.
std::string_view project_name(std::string_view path, std::span<const FolderName> folders);

}  // namespace korvale_desktop::canvas::surface::usage_panel
