// The usage chip's summaries and the token sections, computed from hand-made
// meters at a fixed now.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/surface/usage/reading.h"
#include "korvale-desktop/canvas/surface/usage/sections.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::canvas::surface::usage_panel {
namespace {

using ::usage::Agent;

// Every time below is an age or a distance from this instant, which keeps window edges and "resets
// in" texts exact to the millisecond.
constexpr int64_t kNow = 1'800'000'000'000;

::usage::UsageSample sample(int64_t ago_ms, uint64_t input, std::optional<std::string> model = std::nullopt) {
  ::usage::UsageSample s;
  s.at_ms = kNow - ago_ms;
  // A shared default session: no node below names "s1", so these samples reach the totals and
  // breakdowns but not a node's row, unless a test sets another session.
  s.session = "s1";
  s.model = std::move(model);
  s.tokens = {.input = input};
  return s;
}

// One call of `session`, whose samples carry its whole counts.
::usage::UsageSample call(std::string session, std::string key, uint64_t input, std::string model) {
  ::usage::UsageSample s = sample(10, input, std::move(model));
  s.session = std::move(session);
  // The key tells calls apart. Two samples with one key are the same call read twice, which
  // matters for pricing.
  s.detail.key = std::move(key);
  // On a first reading the growth and the whole count are equal. A test of a later reading sets
  // the two apart.
  s.detail.absolute = s.tokens;
  return s;
}

// One table for all tests, built at first use. It is static because the input takes a pointer to
// it.
const ::usage_stats::prices::PriceTable& prices() {
  static const auto table = ::usage_stats::prices::PriceTable::bundled();
  return table;
}

// The sections of a meter with no nodes and no held tasks.
Sections sections_of(const ::usage::meter::Meter& meter, const std::vector<SessionNode>& nodes = {},
                     const std::vector<host_wire::bridge::QueuedTask>& queued = {},
                     std::span<const FolderName> folders = {},
                     const std::set<std::string, std::less<>>* per_call = nullptr) {
  // The input holds references and pointers, good only during this call; the result is returned by
  // value. The dark palette's canvas is the ground for the dot colours the tests spell out as
  // literals.
  return token_sections({.now_ms = kNow,
                         .meter = meter,
                         .nodes = nodes,
                         .queued = queued,
                         .canvas = ui_tokens::Palette::dark().canvas,
                         .folders = folders,
                         .per_call_accounts = per_call,
                         .prices = &prices()});
}

// The pointer leads into `s`, so a test that reads rows keeps its Sections in a local first. Null
// means the section was left out, which some tests expect.
const UsageSection* section(const Sections& s, std::string_view title) {
  for (const auto& one : s.sections) {
    if (one.title == title) return &one;
  }
  return nullptr;
}

std::vector<std::string> titles(const Sections& s) {
  std::vector<std::string> out;
  for (const auto& one : s.sections) out.emplace_back(one.title);
  return out;
}

TEST(UsageChip, SummaryByReadingState) {
  struct Case {
    Reading state;
    size_t agents;
    uint64_t tokens;
    const char* shows;
  };
  // Each state reads just its own number. Off counts agents and ignores the 5 tokens, with a
  // singular for one; Reading ignores both; Ready shows tokens and ignores the 4 agents. 1,234 is
  // cut to 1.2k and 2,500,000 to 2.5M.
  for (const Case& c : {Case{Reading::Off, 0, 5, "0 agents"}, Case{Reading::Off, 1, 0, "1 agent"},
                        Case{Reading::Off, 3, 0, "3 agents"}, Case{Reading::Reading, 2, 9, "Reading usage\u2026"},
                        Case{Reading::Ready, 4, 0, "0 tokens · 24 h"}, Case{Reading::Ready, 0, 1'234, "1.2k tokens · 24 h"},
                        Case{Reading::Ready, 0, 2'500'000, "2.5M tokens · 24 h"}}) {
    EXPECT_EQ(chip_summary(c.state, c.agents, c.tokens), c.shows);
  }
}

TEST(UsageChip, ReadingStateFollowsTheRecord) {
  statistics::worker::Usage record;
  EXPECT_EQ(reading_of(record), Reading::Off) << "no scan was started";
  record.started = true;
  EXPECT_EQ(reading_of(record), Reading::Reading);
  // `started` stays set here, so a finished scan has to win over a started one.
  record.scanned = true;
  EXPECT_EQ(reading_of(record), Reading::Ready);
}

TEST(UsageChip, PartsAndTheChildThatHoldsTheRunningAgents) {
  using enum UsagePart;
  EXPECT_EQ(parts_of(Reading::Off), (std::vector{NoUsageNotice, RunningAgents, ConcurrencyCaps}));
  EXPECT_EQ(parts_of(Reading::Reading), (std::vector{TokenSections, RunningAgents, ConcurrencyCaps, Footnote}));
  EXPECT_EQ(parts_of(Reading::Ready), (std::vector{TokenSections, RunningAgents, ConcurrencyCaps, Footnote}));
  // The second argument is the number of token sections, each a child of its own. Four of them
  // take children 0 to 3, so the running agents are child 4. When usage is off the notice takes
  // child 0 and the list is child 1. The overlay scrolls to this index, so it must follow the
  // order of the parts.
  EXPECT_EQ(running_child(Reading::Ready, 4), 4u) << "the fifth child";
  EXPECT_EQ(running_child(Reading::Off, 0), 1u) << "the second child";
}

TEST(UsageTokens, TheDayEndsExactly86400000MsBack) {
  ::usage::meter::Meter meter;
  // The sample exactly a day old still counts and the one a millisecond older does not: 7 + 1 = 8
  // for the day. The week takes all three, 108, and five hours only the newest, 1.
  meter.samples = {sample(86'400'000, 7), sample(86'400'001, 100), sample(1, 1)};
  EXPECT_EQ(tokens_since(meter, kNow - kDayMs), 8u);
  const auto built = sections_of(meter);
  ASSERT_NE(section(built, "Tokens"), nullptr);
  EXPECT_EQ(section(built, "Tokens")->rows,
            (std::vector<UsageRow>{{"Last 5 hours", "1"}, {"Last 24 hours", "8"}, {"Last 7 days", "108"}}));
}

TEST(UsageTokens, ATotalIsInputOutputAndCacheButNeverReasoning) {
  ::usage::meter::Meter meter;
  ::usage::UsageSample s = sample(10, 0);
  // Each kind fills a decimal digit of its own, so a wrong sum shows which one was dropped or
  // added: 1 + 20 + 300 + 4,000 = 4,321, and reasoning would make it 54,321.
  s.tokens = {.input = 1, .output = 20, .cache_read = 300, .cache_write = 4'000, .reasoning = 50'000};
  meter.samples = {s};
  EXPECT_EQ(tokens_since(meter, 0), 4'321u);
}

TEST(UsageTokens, NoSamplesShowOnlyTheTokensSectionWithThreeZeros) {
  ::usage::meter::Meter meter;
  const auto built = sections_of(meter);
  // The token totals stay even at zero, so an empty meter still gives the panel a section. The
  // others are dropped when they have no rows.
  EXPECT_EQ(titles(built), std::vector<std::string>{"Tokens"});
  EXPECT_EQ(built.sections[0].rows,
            (std::vector<UsageRow>{{"Last 5 hours", "0"}, {"Last 24 hours", "0"}, {"Last 7 days", "0"}}));
}

TEST(UsageLimits, WindowTextsShareResetsAndNames) {
  struct Window {
    uint64_t minutes;
    const char* text;
  };
  // The week has a word of its own, whole hours are shown as hours (300 / 60 = 5), and what does
  // not divide by 60 stays in minutes, as 90 and 45 do.
  for (const Window& w : {Window{10'080, "week"}, Window{300, "5 h"}, Window{90, "90 min"}, Window{45, "45 min"},
                          Window{60, "1 h"}}) {
    EXPECT_EQ(window_text(w.minutes), w.text);
  }
  struct Limit {
    Agent agent;
    std::optional<std::string> account;
    uint64_t minutes;
    double used;
    std::optional<int64_t> resets_in_ms;
    UsageRow row;
  };
  // Percentages round to the nearest whole: 99.6 to 100, 12.2 to 12, 0.4 to 0. A reset under a
  // minute away reads "now"; 7,500,000 ms is 125 minutes, so 2 h 5 m; from days on, hours follow
  // and minutes go. Without a reset time that half of the value is missing, and a named account
  // stands in brackets before the window.
  for (const Limit& l : {
           Limit{Agent::ClaudeCode, std::nullopt, 300, 99.6, 30'000, {"Claude Code 5 h", "100% used · resets now"}},
           Limit{Agent::Codex, "work", 300, 12.2, 7'500'000, {"Codex (work) 5 h", "12% used · resets in 2 h 5 m"}},
           Limit{Agent::GeminiCli, std::nullopt, 10'080, 40, std::nullopt, {"Gemini CLI week", "40% used"}},
           Limit{Agent::CopilotCli, std::nullopt, 90, 0.4, 4 * 86'400'000LL + 3'600'000,
                 {"Copilot CLI 90 min", "0% used · resets in 4 d 1 h"}},
       }) {
    ::usage::RateLimit limit{.agent = l.agent,
                             .account = l.account,
                             .window_minutes = l.minutes,
                             .used_percent = l.used,
                             .resets_at_ms = l.resets_in_ms ? std::optional(kNow + *l.resets_in_ms) : std::nullopt,
                             .at_ms = kNow - 1'000};
    EXPECT_EQ(limit_row(limit, kNow), l.row) << l.row.label;
  }
}

TEST(UsageLimits, LimitsInForceAndClaudeWindowsCarryTheirProgramsDot) {
  ::usage::meter::Meter meter;
  meter.record(::usage::RateLimit{.agent = Agent::Codex, .window_minutes = 300, .used_percent = 50,
                                  .resets_at_ms = kNow + 600'000, .at_ms = kNow - 1'000});
  // Its reset passed a millisecond before now, so its 80% no longer holds and it must not get a
  // row.
  meter.record(::usage::RateLimit{.agent = Agent::Codex, .window_minutes = 10'080, .used_percent = 80,
                                  .resets_at_ms = kNow - 1, .at_ms = kNow - 2'000});  // reset already
  ::usage::UsageSample claude = sample(60'000, 1'500);
  claude.agent = Agent::ClaudeCode;
  meter.samples.push_back(claude);
  const auto built = sections_of(meter);
  const auto* limits = section(built, "Limits");
  ASSERT_NE(limits, nullptr);
  // Two rows from three sources: the Codex limit in force, then the estimated window. The weekly
  // limit is gone.
  ASSERT_EQ(limits->rows.size(), 2u);
  EXPECT_EQ(limits->rows[0], (UsageRow{"Codex 5 h", "50% used · resets in 10 m"}));
  EXPECT_EQ(limits->rows[1].label, "Claude Code 5 h window (estimated)");
  // Only the start of the value is fixed. When the estimated window ends is worked out by the
  // meter, and this test does not pin it.
  EXPECT_TRUE(limits->rows[1].value.starts_with("1.5k · resets in ")) << limits->rows[1].value;
  const auto dark = ui_tokens::Palette::dark().canvas;
  EXPECT_EQ(built.colours.at("Codex 5 h"), agent_colour(Agent::Codex, dark));
  EXPECT_EQ(built.colours.at("Claude Code 5 h window (estimated)"), 0xe0876aff);
}

TEST(UsageBreakdowns, ModelsGroupByTheirBaseNameTopFiveInByteOrderOfTies) {
  ::usage::meter::Meter meter;
  // A bracketed ending is cut from the name, so the two sonnet samples make 100 + 50 = 150, while
  // "odd[name" has no closing bracket and stays whole. The three models at 40 follow in byte
  // order. "d-model" comes sixth and falls off, the 99 tokens without a model get no row although
  // they would rank second, and "old-model" is a millisecond past the day.
  meter.samples = {sample(10, 100, "claude-sonnet-4[1m]"), sample(20, 50, "claude-sonnet-4"),
                   sample(30, 40, "odd[name"),             sample(40, 40, "b-model"),
                   sample(50, 40, "a-model"),              sample(60, 30, "c-model"),
                   sample(70, 20, "d-model"),              sample(80, 99, std::nullopt),
                   sample(kDayMs + 1, 1'000, "old-model")};
  const auto built1 = sections_of(meter);
  const auto* models = section(built1, "Models, last 24 hours");
  ASSERT_NE(models, nullptr);
  EXPECT_EQ(models->rows, (std::vector<UsageRow>{{"claude-sonnet-4", "150"},
                                                 {"a-model", "40"},
                                                 {"b-model", "40"},
                                                 {"odd[name", "40"},
                                                 {"c-model", "30"}}));
}

TEST(UsageBreakdowns, AccountsShowOnlyWithANamedAccount) {
  ::usage::meter::Meter meter;
  meter.samples = {sample(10, 5), sample(20, 7)};
  // The temporary Sections is gone after this statement, which is fine for a comparison with null
  // but not for reading rows.
  EXPECT_EQ(section(sections_of(meter), "Accounts, last 24 hours"), nullptr) << "only the own sign-in";
  auto work = sample(30, 20);
  work.account = "work";
  meter.samples.push_back(work);
  const auto built2 = sections_of(meter);
  const auto* accounts = section(built2, "Accounts, last 24 hours");
  ASSERT_NE(accounts, nullptr);
  // One named account is enough to bring the section, and then the samples without a name get a
  // row too: 5 + 7 = 12. Larger totals come first.
  EXPECT_EQ(accounts->rows, (std::vector<UsageRow>{{"work", "20"}, {"This computer's sign-in", "12"}}));
}

TEST(UsageBreakdowns, ProjectsByTheirFoldersLastNameTopThree) {
  struct Path {
    const char* path;
    const char* key;
  };
  // Both separators split on any platform, and one at the end is skipped. A path of nothing but
  // separators has no component to give, so it comes back whole, and an empty one stays empty.
  for (const Path& p : {Path{"/home/me/app/", "app"}, Path{"C:\\work\\app", "app"}, Path{"/", "/"},
                        Path{"relative/dir", "dir"}, Path{"\\\\", "\\\\"}, Path{"", ""}}) {
    EXPECT_EQ(project_key(p.path), p.key) << p.path;
  }
  ::usage::meter::Meter meter;
  auto in = [&](const char* project, uint64_t n) {
    auto s = sample(10, n);
    s.project = project;
    meter.samples.push_back(s);
  };
  in("/home/me/app/", 5);
  in("C:\\work\\app", 6);
  in("/", 3);
  in("/srv/tool", 2);
  in("/srv/other", 1);
  const auto built3 = sections_of(meter);
  const auto* projects = section(built3, "Projects, last 24 hours");
  ASSERT_NE(projects, nullptr);
  // Two folders on different systems share the key "app" and add up, 5 + 6 = 11. "other" is the
  // fourth project and is cut.
  EXPECT_EQ(projects->rows, (std::vector<UsageRow>{{"app", "11"}, {"/", "3"}, {"tool", "2"}}));
}

TEST(UsageCanvas, AgentNodesWithTokensAndTheirCostsAndHeldTasks) {
  ::usage::meter::Meter meter;
  // Sonnet 4.6 at $3 a million input tokens; the stand-in model has no
  // list price, so its row has no cost.
  auto claude = call("c-1", "k-1", 200'000, "claude-sonnet-4-6");
  auto codex = call("x-1", "k-2", 300, "stand-in-model");
  codex.agent = Agent::Codex;
  meter.samples = {claude, codex};
  // The program's own figure is not the list price.
  meter.record(::usage::SessionCost{.agent = Agent::ClaudeCode, .session = "c-1", .cost_usd = 1.234});
  // This limit has no reset time and still counts as in force. It is here for its label, "Codex 5
  // h", which is also a node's title below.
  meter.record(::usage::RateLimit{.agent = Agent::Codex, .window_minutes = 300, .used_percent = 5,
                                  .at_ms = kNow - 1'000});
  // Only the first two nodes get rows. "Fresh" names a session without samples, "Shell" runs no
  // agent whose transcripts are read, even though it names Fixer's session, and the last node
  // names no session.
  const std::vector<SessionNode> nodes{
      {.id = model::NodeId{1}, .title = "Fixer", .agent = model::node::preset::ClaudeCode{}, .sessions = {"c-1"}},
      // Titled like a limit row: that row's dot takes the node's colour.
      {.id = model::NodeId{2}, .title = "Codex 5 h", .agent = model::node::preset::Codex{}, .sessions = {"x-1"}},
      {.id = model::NodeId{3}, .title = "Fresh", .agent = model::node::preset::Codex{}, .sessions = {"x-none"}},
      {.id = model::NodeId{4}, .title = "Shell", .agent = model::node::preset::Shell{}, .sessions = {"c-1"}},
      {.id = model::NodeId{5}, .title = "No session", .agent = model::node::preset::ClaudeCode{}},
  };
  // Only tasks with a reason in `held` are listed, so t2 is left out. Recipient 9 is no node of
  // this canvas, so t3 falls back to "terminal-9" for a name.
  const std::vector<host_wire::bridge::QueuedTask> queued{
      {.id = "t1", .sender = 1, .recipient = 2, .held = "usage limit"},
      {.id = "t2", .sender = 2, .recipient = 1},
      {.id = "t3", .sender = 1, .recipient = 9, .held = "busy"},
  };
  const auto built = sections_of(meter, nodes, queued);
  const auto* canvas = section(built, "This canvas");
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->rows, (std::vector<UsageRow>{{"Fixer", "200k · $0.60"}, {"Codex 5 h", "300"}}));
  EXPECT_EQ(built.colours.at("Fixer"), 0xe0876aff);
  // Colours are kept by label, so this one entry colours both the limit's row and the node's.
  EXPECT_EQ(built.colours.at("Codex 5 h"), 0x8c95ffff);
  const auto* held = section(built, "Held tasks (they go out when the limit clears)");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->rows,
            (std::vector<UsageRow>{{"Codex 5 h: usage limit", "from Fixer"}, {"terminal-9: busy", "from Fixer"}}));
  // Sections come in a fixed order, whatever order the data was recorded in.
  EXPECT_EQ(titles(built),
            (std::vector<std::string>{"Tokens", "Limits", "This canvas",
                                      "Held tasks (they go out when the limit clears)", "Models, last 24 hours"}))
      << "no sample names an account or a project";
}

TEST(UsageBreakdowns, ALayersCheckoutCountsUnderItsProjectAndLayerName) {
  const std::vector<FolderName> folders{
      {"/data/worktrees/w1/c1/checkouts/0123456789abcdef0123456789abcdef", "app \u00b7 Fix login"},
      {"/home/me/app-layers/9f86d081884c7d659a2feaa0c55ad015", "app \u00b7 Docs"},
      // A layer checkout inside another named folder: the deeper name wins.
      {"/home/me/app-layers/9f86d081884c7d659a2feaa0c55ad015/nested", "app \u00b7 Nested"},
  };
  struct Path {
    const char* path;
    const char* name;
  };
  // A named folder covers itself, with or without a trailing slash, and what lies below it. The
  // match has to end at a component's end: the path with "X" added is a neighbour, not a child,
  // and keeps its own last name. Of two named folders holding "nested/x" the deeper gives the
  // name, while "other" lies only in the outer one. A path outside them all falls back to its last
  // component.
  for (const Path& p : {Path{"/data/worktrees/w1/c1/checkouts/0123456789abcdef0123456789abcdef", "app \u00b7 Fix login"},
                        Path{"/data/worktrees/w1/c1/checkouts/0123456789abcdef0123456789abcdef/", "app \u00b7 Fix login"},
                        Path{"/data/worktrees/w1/c1/checkouts/0123456789abcdef0123456789abcdef/src", "app \u00b7 Fix login"},
                        Path{"/data/worktrees/w1/c1/checkouts/0123456789abcdef0123456789abcdefX", "0123456789abcdef0123456789abcdefX"},
                        Path{"/home/me/app-layers/9f86d081884c7d659a2feaa0c55ad015/nested/x", "app \u00b7 Nested"},
                        Path{"/home/me/app-layers/9f86d081884c7d659a2feaa0c55ad015/other", "app \u00b7 Docs"},
                        Path{"/home/me/app", "app"}}) {
    EXPECT_EQ(project_name(p.path, folders), p.name) << p.path;
  }
  ::usage::meter::Meter meter;
  auto in = [&](const char* project, uint64_t n) {
    auto s = sample(10, n);
    s.project = project;
    meter.samples.push_back(s);
  };
  in("/home/me/app", 5);
  in("/data/worktrees/w1/c1/checkouts/0123456789abcdef0123456789abcdef", 7);
  in("/data/worktrees/w1/c1/checkouts/0123456789abcdef0123456789abcdef/src", 2);
  // Samples are grouped by the name shown, not by the path, so the checkout and its "src" join: 7
  // + 2 = 9, ahead of the project's own 5.
  const auto built = sections_of(meter, {}, {}, folders);
  const auto* projects = section(built, "Projects, last 24 hours");
  ASSERT_NE(projects, nullptr);
  EXPECT_EQ(projects->rows, (std::vector<UsageRow>{{"app \u00b7 Fix login", "9"}, {"app", "5"}}));

  // Before the layers' names are read, a checkout is not shown under its
  // folder's name: the projects wait for them.
  const std::vector<SessionNode> no_nodes;
  const std::vector<host_wire::bridge::QueuedTask> no_tasks;
  const auto unread = token_sections({.now_ms = kNow, .meter = meter, .nodes = no_nodes, .queued = no_tasks,
                                      .folders_read = false, .prices = &prices()});
  EXPECT_EQ(section(unread, "Projects, last 24 hours"), nullptr);
  // Only the projects wait; the totals need no folder names.
  EXPECT_NE(section(unread, "Tokens"), nullptr);
}

TEST(UsageCanvas, ANodeCountsEverySessionItsAgentRan) {
  // After a /clear the agent works on in a new session: the node's tokens
  // and cost are those of both.
  ::usage::meter::Meter meter;
  auto before = sample(5'000'000, 21'500);
  before.session = "s-before";
  auto after = sample(10, 8'500);
  after.session = "s-after";
  auto other = sample(10, 1'000'000);
  other.session = "s-someone-else";
  // The last session belongs to no node here. Its million tokens are in the totals but must not
  // reach the Worker's row.
  meter.samples = {before, after, other};
  const std::vector<SessionNode> nodes{
      {.id = model::NodeId{1},
       .title = "Worker",
       .agent = model::node::preset::ClaudeCode{},
       .sessions = {"s-after", "s-before", "s-after"}},
  };
  const auto built = sections_of(meter, nodes);
  const auto* canvas = section(built, "This canvas");
  ASSERT_NE(canvas, nullptr);
  // 21,500 + 8,500 = 30,000. "s-after" is listed twice and counts once, else the row would come to
  // 38,500. There is no cost because these samples name no model.
  EXPECT_EQ(canvas->rows, (std::vector<UsageRow>{{"Worker", "30k"}}));
}

// After restarts: a resumed run's own report counts the whole conversation
// again, and a node's host announced a session another node remembers.
// The rows are the transcripts' counts, each session once, so they add up
// to the totals; a call's samples price it once.
TEST(UsageCanvas, TheRowsAddUpToTheTotalsAfterRestarts) {
  ::usage::meter::Meter meter;
  auto first = call("a-1", "k-1", 100'000, "claude-sonnet-4-6");
  auto more = first;  // the same call, read again as it grew
  // `tokens` is what the call grew by since the last reading, `absolute` its whole count so far.
  // Totals add the growth, 100,000 + 50,000, and would count the first part twice if they added
  // the whole counts.
  more.tokens = {.input = 50'000};
  more.detail.absolute = {.input = 150'000};
  meter.samples = {first, more, call("b-1", "k-2", 88'000, "stand-in-model")};
  // Neither the 300,000 tokens nor the $2.00 of this report may show up in a row or a total.
  meter.record(::usage::SessionCost{.agent = Agent::ClaudeCode,
                                    .session = "a-1",
                                    .models = {{"claude-sonnet-4-6", {.input = 300'000}}},
                                    .cost_usd = 2.0,
                                    .start_ms = kNow - 20,
                                    .end_ms = kNow});
  // B comes first in canvas order and lists "a-1", but its `own` of 1 covers only "b-1". Without
  // that rule B would take A's tokens, and A would have no row.
  const std::vector<SessionNode> nodes{
      // B's host told it of A's session too; A remembers it.
      {.id = model::NodeId{2},
       .title = "B",
       .agent = model::node::preset::ClaudeCode{},
       .sessions = {"b-1", "a-1"},
       .own = 1},
      {.id = model::NodeId{1}, .title = "A", .agent = model::node::preset::ClaudeCode{}, .sessions = {"a-1"}, .own = 1},
  };
  const auto built = sections_of(meter, nodes);
  const auto* tokens = section(built, "Tokens");
  ASSERT_NE(tokens, nullptr);
  // 100,000 + 50,000 + 88,000 = 238,000, which the two node rows below must add up to.
  EXPECT_EQ(tokens->rows[1], (UsageRow{"Last 24 hours", "238k"}));
  const auto* canvas = section(built, "This canvas");
  ASSERT_NE(canvas, nullptr);
  // 88k + 150k is the 238k above. A's call is priced once at its full count, 0.15 × $3 = $0.45;
  // B's model has no list price, so its row ends after the tokens.
  EXPECT_EQ(canvas->rows, (std::vector<UsageRow>{{"B", "88k"}, {"A", "150k · $0.45"}}));
}

TEST(UsageLimits, AnAccountBilledByTheCallHasNoFiveHourWindowButItsOwnAccountsRow) {
  ::usage::meter::Meter meter;
  // Three accounts of one agent: the computer's own sign-in, without a name, then "proxy", which
  // is billed by the call, and "work", which is not.
  auto own = sample(60'000, 1'000);
  auto proxied = sample(30'000, 4'000);
  proxied.account = "proxy";
  auto subscription = sample(20'000, 2'000);
  subscription.account = "work";
  meter.samples = {own, proxied, subscription};
  const std::set<std::string, std::less<>> per_call{"proxy"};
  const auto built = sections_of(meter, {}, {}, {}, &per_call);
  const auto* limits = section(built, "Limits");
  ASSERT_NE(limits, nullptr);
  std::vector<std::string> labels;
  for (const auto& row : limits->rows) labels.push_back(row.label);
  // The estimate is made per account, so "work" gets a window of its own, and only "proxy" is left
  // out.
  EXPECT_EQ(labels, (std::vector<std::string>{"Claude Code 5 h window (estimated)",
                                              "Claude Code (work) 5 h window (estimated)"}));
  // Proxy's calls must not slip into the unnamed account's window either: with them it would start
  // at 5.0k.
  EXPECT_TRUE(limits->rows[0].value.starts_with("1.0k · ")) << "the own sign-in's window holds only its own calls";
  const auto* accounts = section(built, "Accounts, last 24 hours");
  ASSERT_NE(accounts, nullptr);
  // Being billed by the call affects only the window estimate. In the day's accounts "proxy" is
  // listed like the others, and the sign-in's row is placed by its size.
  EXPECT_EQ(accounts->rows, (std::vector<UsageRow>{{"proxy", "4.0k"}, {"work", "2.0k"}, {"This computer's sign-in", "1.0k"}}));
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface::usage_panel
