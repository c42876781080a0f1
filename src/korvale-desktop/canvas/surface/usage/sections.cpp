#include "korvale-desktop/canvas/surface/usage/sections.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "korvale-desktop/canvas/paint/hues/hues.h"
#include "korvale-desktop/statistics/worker/live_scan.h"
#include "ui_kit/chart_format.h"
#include "usage_stats/facts/call.h"

namespace korvale_desktop::canvas::surface::usage_panel {
namespace {

using ::usage::Agent;
using ::usage::Tokens;

constexpr std::string_view kOwnSignIn = "This computer's sign-in";

model::node::AgentPreset preset_of(Agent agent) {
  switch (agent) {
    case Agent::ClaudeCode:
      return model::node::preset::ClaudeCode{};
    case Agent::Codex:
      return model::node::preset::Codex{};
    case Agent::GeminiCli:
      return model::node::preset::GeminiCli{};
    case Agent::CopilotCli:
      return model::node::preset::CopilotCli{};
  }
  return model::node::preset::ClaudeCode{};
}

std::string count(uint64_t n) { return ui_kit::charts::compact(static_cast<double>(n)); }

// A window starting at `now - length`, never before the epoch.
int64_t since(int64_t now_ms, int64_t length) { return now_ms > length ? now_ms - length : 0; }

// Keys (byte order) with their summed counts; the first `n` by total,
// largest first, equal totals in key order.
// Sums by key, looked up by a view so that a sample whose key is known
// already costs no allocation: the panel sums the last day on every frame.
using Sums = std::map<std::string, Tokens, std::less<>>;

void add_to(Sums& sums, std::string_view key, const Tokens& tokens) {
  auto it = sums.find(key);
  if (it == sums.end()) it = sums.emplace(std::string(key), Tokens{}).first;
  it->second = Tokens::add(it->second, tokens);
}

std::vector<UsageRow> top(const Sums& sums, size_t n) {
  std::vector<std::pair<std::string_view, uint64_t>> totals;
  totals.reserve(sums.size());
  for (const auto& [key, tokens] : sums) totals.emplace_back(key, tokens.total());
  std::ranges::stable_sort(totals, [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<UsageRow> rows;
  for (size_t i = 0; i < totals.size() && i < n; ++i) {
    rows.push_back(UsageRow{std::string(totals[i].first), count(totals[i].second)});
  }
  return rows;
}

// The name of a terminal on this canvas: the title of the node with that
// number, else "terminal-{}".
std::string terminal_name(const std::vector<SessionNode>& nodes, uint64_t number) {
  for (const SessionNode& node : nodes) {
    if (node.id.value == number) return node.title;
  }
  return fmt::format("terminal-{}", number);
}

// The "This canvas" rows as they are summed: each node's tokens, and the
// last sample of each call it made, for the price.
struct NodeUse {
  Tokens tokens;
  // A sample naming no call has no price, as it has no call fact.
  std::map<std::string, const ::usage::UsageSample*, std::less<>> calls;
};

// Which node each session's samples count for, by transcript agent.
class SessionOwners {
 public:
  explicit SessionOwners(const std::vector<SessionNode>& nodes) {
    for (const bool own : {true, false}) {
      for (size_t i = 0; i < nodes.size(); ++i) {
        const SessionNode& node = nodes[i];
        const auto agent = node.agent ? transcript_agent(*node.agent) : std::nullopt;
        if (!agent) continue;
        const size_t from = own ? 0 : std::min(node.own, node.sessions.size());
        const size_t to = own ? std::min(node.own, node.sessions.size()) : node.sessions.size();
        for (size_t k = from; k < to; ++k) by_agent_[index(*agent)].try_emplace(node.sessions[k], i);
      }
    }
  }
  std::optional<size_t> owner(Agent agent, std::string_view session) const {
    const auto& sessions = by_agent_[index(agent)];
    const auto it = sessions.find(session);
    if (it == sessions.end()) return std::nullopt;
    return it->second;
  }

 private:
  static size_t index(Agent agent) { return static_cast<size_t>(agent) % kAgents; }
  static constexpr size_t kAgents = 4;
  std::array<std::map<std::string, size_t, std::less<>>, kAgents> by_agent_;
};

// What a node's calls cost at list prices: none when no call of it has a
// known price, as the statistics say it.
std::optional<double> list_cost(const NodeUse& use, const ::usage_stats::prices::PriceTable* prices) {
  if (prices == nullptr) return std::nullopt;
  std::optional<double> cost;
  for (const auto& [key, sample] : use.calls) {
    if (const auto priced = prices->cost(::usage_stats::facts::Call::from_sample(*sample))) {
      cost = cost.value_or(0) + priced->cost_usd;
    }
  }
  return cost;
}

}  // namespace

std::optional<Agent> transcript_agent(const model::node::AgentPreset& preset) {
  if (std::holds_alternative<model::node::preset::ClaudeCode>(preset)) return Agent::ClaudeCode;
  if (std::holds_alternative<model::node::preset::Codex>(preset)) return Agent::Codex;
  if (std::holds_alternative<model::node::preset::GeminiCli>(preset)) return Agent::GeminiCli;
  if (std::holds_alternative<model::node::preset::CopilotCli>(preset)) return Agent::CopilotCli;
  return std::nullopt;
}

uint64_t tokens_since(const ::usage::meter::Meter& meter, int64_t from_ms) {
  uint64_t total = 0;
  for (const auto& sample : meter.samples) {
    if (sample.at_ms >= from_ms) total += sample.tokens.total();
  }
  return total;
}

std::string window_text(uint64_t minutes) {
  if (minutes == 10'080) return "week";
  if (minutes >= 60 && minutes % 60 == 0) return fmt::format("{} h", minutes / 60);
  return fmt::format("{} min", minutes);
}

// The preset's own label: one table of agent names for the whole program.
std::string_view agent_name(Agent agent) { return preset_of(agent).label(); }

uint32_t agent_colour(Agent agent, ui_tokens::Color canvas) {
  return hues::agent_color(canvas, preset_of(agent)).value_or(0);
}

UsageRow limit_row(const ::usage::RateLimit& limit, int64_t now_ms) {
  const std::string name = limit.account ? fmt::format("{} ({})", agent_name(limit.agent), *limit.account)
                                         : std::string(agent_name(limit.agent));
  std::string value = fmt::format("{:.0f}% used", limit.used_percent);
  if (limit.resets_at_ms) value += fmt::format(" · resets {}", statistics::worker::resets_in(*limit.resets_at_ms, now_ms));
  return UsageRow{fmt::format("{} {}", name, window_text(limit.window_minutes)), std::move(value)};
}

std::string_view project_key(std::string_view path) {
  size_t end = path.size();
  while (end > 0) {
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
    if (end == 0) break;
    size_t start = end;
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
    return path.substr(start, end - start);
  }
  return path;
}

namespace {

std::string_view without_trailing_separators(std::string_view path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  return path;
}

// Whether `path` is `folder` or lies inside it.
bool inside(std::string_view path, std::string_view folder) {
  if (folder.empty() || !path.starts_with(folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || path[folder.size()] == '\\' ||
         folder.back() == '/';
}

}  // namespace

std::string_view project_name(std::string_view path, std::span<const FolderName> folders) {
  const std::string_view wanted = without_trailing_separators(path);
  const FolderName* best = nullptr;
  size_t best_length = 0;
  for (const FolderName& named : folders) {
    const std::string_view folder = without_trailing_separators(named.folder);
    if (folder.size() > best_length && inside(wanted, folder)) {
      best = &named;
      best_length = folder.size();
    }
  }
  return best ? std::string_view(best->label) : project_key(path);
}

Sections token_sections(const SectionsInput& in) {
  Sections out;
  const auto& meter = in.meter;
  const int64_t day_from = since(in.now_ms, kDayMs);

  // One pass over the samples for the token rows and the last day's sums.
  const int64_t five_hours_from = since(in.now_ms, kFiveHoursMs);
  const int64_t week_from = since(in.now_ms, kWeekMs);
  uint64_t five_hours = 0, day = 0, week = 0;
  Sums models, accounts, projects;
  const SessionOwners owners(in.nodes);
  std::vector<NodeUse> used(in.nodes.size());
  for (const auto& sample : meter.samples) {
    const uint64_t tokens = sample.tokens.total();
    if (const auto node = owners.owner(sample.agent, sample.session)) {
      NodeUse& use = used[*node];
      use.tokens = Tokens::add(use.tokens, sample.tokens);
      // A call's samples carry its whole counts: the last one prices it.
      if (!sample.detail.key.empty()) use.calls.insert_or_assign(sample.detail.key, &sample);
    }
    if (sample.at_ms >= five_hours_from) five_hours += tokens;
    if (sample.at_ms >= week_from) week += tokens;
    if (sample.at_ms < day_from) continue;
    day += tokens;
    if (sample.model) add_to(models, ::usage::meter::base_model(*sample.model), sample.tokens);
    add_to(accounts, sample.account ? std::string_view(*sample.account) : kOwnSignIn, sample.tokens);
    if (sample.project) add_to(projects, project_name(*sample.project, in.folders), sample.tokens);
  }

  out.day_tokens = day;

  // 1. Tokens: always its three rows.
  out.sections.push_back(UsageSection{
      "Tokens", {{"Last 5 hours", count(five_hours)}, {"Last 24 hours", count(day)}, {"Last 7 days", count(week)}}});

  // 2. Limits: those in force, then the estimated Claude Code windows.
  UsageSection limits{"Limits", {}};
  for (const ::usage::RateLimit* limit : meter.limits(in.now_ms)) {
    UsageRow row = limit_row(*limit, in.now_ms);
    out.colours[row.label] = agent_colour(limit->agent, in.canvas);
    limits.rows.push_back(std::move(row));
  }
  for (const auto& window : meter.claude_windows(in.now_ms)) {
    // Calls billed one by one have no five-hour window to estimate.
    if (window.account && in.per_call_accounts && in.per_call_accounts->contains(*window.account)) continue;
    const std::string name = window.account ? fmt::format("Claude Code ({})", *window.account) : "Claude Code";
    UsageRow row{
        fmt::format("{} 5 h window (estimated)", name),
        fmt::format("{} · resets {}", count(window.tokens.total()), statistics::worker::resets_in(window.end_ms, in.now_ms))};
    out.colours[row.label] = agent_colour(Agent::ClaudeCode, in.canvas);
    limits.rows.push_back(std::move(row));
  }
  out.sections.push_back(std::move(limits));

  // 3. This canvas: each agent node whose sessions used tokens, all of
  // them counted (a /clear starts a new one), each session for one node
  // only; at list prices where any of its calls has one.
  UsageSection canvas{"This canvas", {}};
  for (size_t i = 0; i < in.nodes.size(); ++i) {
    const SessionNode& node = in.nodes[i];
    const uint64_t total = used[i].tokens.total();
    if (total == 0 || !node.agent) continue;
    std::string value = count(total);
    if (const auto cost = list_cost(used[i], in.prices)) value += fmt::format(" · ${:.2f}", *cost);
    if (const auto agent = transcript_agent(*node.agent)) out.colours[node.title] = agent_colour(*agent, in.canvas);
    canvas.rows.push_back(UsageRow{node.title, std::move(value)});
  }
  out.sections.push_back(std::move(canvas));

  // 4. Held tasks: only those a limit holds, in the host's order.
  UsageSection held{"Held tasks (they go out when the limit clears)", {}};
  for (const auto& task : in.queued) {
    if (!task.held) continue;
    held.rows.push_back(UsageRow{fmt::format("{}: {}", terminal_name(in.nodes, task.recipient), *task.held),
                                 fmt::format("from {}", terminal_name(in.nodes, task.sender))});
  }
  out.sections.push_back(std::move(held));

  // 5.-7. The last day by model, account and project.
  out.sections.push_back(UsageSection{"Models, last 24 hours", top(models, 5)});
  // Only the computer's own sign-in: nothing to compare, no section.
  if (!(accounts.size() == 1 && accounts.begin()->first == kOwnSignIn)) {
    out.sections.push_back(UsageSection{"Accounts, last 24 hours", top(accounts, 5)});
  }
  if (in.folders_read) out.sections.push_back(UsageSection{"Projects, last 24 hours", top(projects, 3)});

  std::erase_if(out.sections, [](const UsageSection& s) { return s.rows.empty(); });
  return out;
}

}  // namespace korvale_desktop::canvas::surface::usage_panel
