// The four real programs' questions for approval at the size the desktop
// gives a new agent node (59 x 22) and at the smallest a node can be
// (40 x 9), asked by tasks from a shell node: each is flagged, and answered
// exactly by the keys (Ctrl+Shift+Y, Ctrl+Shift+N) and by the Needs-you
// list's buttons; Approve runs the command, Deny never does and the sender
// hears its agent was interrupted; Claude Code's in a layer too, whose
// checkout's long path wraps the question's options. Then what a model
// service that turns an agent away looks like: a usage limit on the node
// and in Needs you, the task held meanwhile and never typed into a running
// turn; Claude Code retrying an endpoint it cannot reach.
#include <sstream>

#include <fmt/ranges.h>

// Before the X headers, whose macros clash with these names.
#include "ui_tokens/palette.h"

#include "attention/screen_rules.h"
#include "layers/git.h"
#include "layers/layers.h"

#include "real_agents.h"

namespace {

using namespace real_agents;

// A node's size on the canvas for a terminal grid: a new agent node's, and
// the smallest that holds 40 columns of the bundled font (the smallest
// node, 336 units wide, holds 41; a wider system font makes it 40).
struct Size {
  const char* name;
  float width;
  float height;
  std::uint16_t columns;
  std::uint16_t rows;
};
constexpr Size kNewNode{"59x22", 480, 456, 59, 22};
constexpr Size kSmallest{"40x9", 330, 216, 40, 9};
void PrintTo(const Size& s, std::ostream* os) { *os << s.name; }

// How a program is asked for approval by a task: the task's words before
// the command (Codex asks only for a command outside its sandbox).
struct Asker {
  const char* program;
  model::node::AgentPreset preset;
  const char* run;
  // The program keeps nothing of a denied turn but its prompt, which goes
  // to the model again with the next one: the next task withdraws it.
  bool withdraws_denied = false;
};
const Asker kClaude{"claude", preset::ClaudeCode{}, "run:"};
const Asker kCodex{"codex", preset::Codex{}, "run unsandboxed:"};
const Asker kGemini{"gemini", preset::GeminiCli{}, "run:", true};
const Asker kCopilot{"copilot", preset::CopilotCli{}, "run:"};

struct Case {
  Asker asker;
  Size size;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.asker.program << " " << c.size.name; }

class RealQuestions : public RealAgents {
 protected:
  void TearDown() override {
    // What the agent's tracker was fed, last first, to tell why.
    if (HasFailure() && agent_.id.value != 0) {
      std::string prefix;
      for (const char c : peer(agent_.id)) prefix.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '-');
      for (const auto& name : test_support::names_in(attention_record())) {
        if (!name.starts_with(prefix)) continue;
        std::vector<std::string> lines;
        std::ifstream in(attention_record() / name);
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, 300));
        const std::size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
        for (std::size_t i = from; i < lines.size(); ++i) std::fprintf(stderr, "record: %s\n", lines[i].c_str());
      }
    }
    RealAgents::TearDown();
  }

  // The program's home as a user's after a first run, Claude Code in its
  // manual mode (its own default asks the action check of its maker's
  // service first); a shell ("Desk") wired to the agent ("Agent") of that
  // size, the desktop started, both running and the agent at its prompt.
  void start(const Asker& asker, const Size& size) {
    need(asker.program);
    if (skipped_) GTEST_SKIP() << *skipped_;
    auto env = prepared(asker.program);
    if (std::string_view(asker.program) == "claude") manual_mode();
    agent_environment(true, env);
    auto doc = first_run();
    ASSERT_TRUE(doc);
    desk_ = agent_node(next_id(*doc, 0), "Desk", std::nullopt, 20, 20);
    agent_ = agent_node(next_id(*doc, 1), "Agent", asker.preset, 780, 20);
    agent_.width = size.width;
    agent_.height = size.height;
    write_canvas(*doc, {desk_, agent_}, {{desk_.id, agent_.id}});
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    ASSERT_NE(running_terminal(desk_), 0u) << "the shell does not run";
    ASSERT_NE(running_terminal(agent_), 0u) << asker.program << " does not run";
    const auto grid = host_terminal(peer(agent_.id));
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->columns, size.columns);
    ASSERT_EQ(grid->rows, size.rows);
    if (std::string_view(asker.program) == "codex") {
      ASSERT_NO_FATAL_FAILURE(trust_codex_hooks());
    }
    // At its prompt: idle by its hooks or its screen, its first output
    // drawn.
    ASSERT_TRUE(wait_attention(agent_, {hwa::State::Idle, hwa::State::TurnDone}, 180s))
        << asker.program << " did not come to its prompt:\n"
        << history(agent_) << screen(agent_);
  }

  // Codex asks once, in a fresh home, to trust the lifecycle hooks its
  // launch carries: the user trusts them ("Trust all and continue", the
  // second option) in the terminal. A small node may cut the question's
  // heading, not its options.
  void trust_codex_hooks() {
    const auto asks = [&] {
      const std::string now = screen(agent_);
      return now.find("Hooks need review") != std::string::npos ||
             now.find("Trust all and continue") != std::string::npos;
    };
    ASSERT_TRUE(test_support::wait_until(asks, 180s, 100ms)) << "codex did not ask about its hooks:\n"
                                                             << screen(agent_);
    ASSERT_NO_FATAL_FAILURE(type_into(agent_, ""));
    settled();
    x_->key(XK_Down);
    settled(150ms);
    x_->key(XK_Return);
    ASSERT_TRUE(test_support::wait_until([&] { return !asks(); }, 60s)) << "the hooks were not trusted:\n"
                                                                        << screen(agent_);
  }

  void manual_mode() {
    auto config = nlohmann::json::parse(test_support::read_text(home() / ".claude.json"));
    config["hasSeenAutoDefaultNudge"] = true;
    test_support::write_file(home() / ".claude.json", config.dump(2));
    test_support::write_file(home() / ".claude" / "settings.json", R"({"permissions": {"defaultMode": "default"}})");
  }

  // The shell asks the agent to run a command that makes `file` in the
  // folder it works in and reports with `word`.
  void ask(const Asker& asker, const std::string& file, const std::string& word) {
    ASSERT_NO_FATAL_FAILURE(
        type_into(desk_, fmt::format("korvale ask Agent '{} touch {} && korvale result {{task}} {}-{{task}}'\n",
                                     asker.run, (work() / file).string(), word)));
  }
  // The agent's folder: the project, or the layer's checkout.
  fs::path work() const { return checkout_.empty() ? project() : checkout_; }

  // The agent's next question for approval, flagged by the host; how long
  // after the previous answer it came is recorded, not asserted.
  std::optional<Seen> flagged(std::size_t after) {
    std::optional<Seen> found;
    test_support::wait_until(
        [&] {
          const auto all = statuses(agent_);
          for (std::size_t i = after; i < all.size(); ++i) {
            if (all[i].status.state == hwa::State::NeedsApproval) found = all[i];
          }
          return found.has_value();
        },
        120s, 50ms);
    return found;
  }

  // The Needs-you list's Approve or Deny button of its first row: the list
  // stands in the canvas area's top-right corner, and its first row's
  // Approve is the first button in the kit's primary fill there, Deny the
  // one right of it. None while the list shows no button.
  std::optional<ScreenPoint> list_button(bool approve) {
    const e2e::Shot shot = x_->shot(window_);
    const ScreenPoint corner = in_window(area_point(0, 0));
    const int right = shot.width - 16;
    const int left = std::max(corner.x, right - 320);
    // The theme's: a dark canvas is the dark palette's.
    const std::uint32_t ground = shot.at(corner.x + 4, corner.y + 4);
    const bool dark = ((ground >> 16 & 0xff) + (ground >> 8 & 0xff) + (ground & 0xff)) < 3 * 128;
    const ui_tokens::Color fill = (dark ? ui_tokens::Palette::dark() : ui_tokens::Palette::light()).primary_fill;
    const auto filled = [&](std::uint32_t px) {
      const auto near = [](std::uint32_t a, std::uint8_t b) { return std::abs(int(a & 0xff) - int(b)) <= 6; };
      return near(px >> 16, ui_tokens::red(fill)) && near(px >> 8, ui_tokens::green(fill)) &&
             near(px, ui_tokens::blue(fill));
    };
    // The button's fill: the first block of it as wide and as tall as a
    // button (text of that colour makes no such block, a rule of it is a
    // line).
    std::optional<Box> box;
    for (int y = corner.y + 16; y < std::min(shot.height, corner.y + 260) && !box; ++y) {
      for (int x = left; x < right && !box; ++x) {
        int end = x;
        while (end < right && filled(shot.at(end, y))) ++end;
        if (end - x >= 30 && end - x <= 150) {
          // Down its padding, left of its label.
          Box found{x, y, end, y + 1};
          while (found.bottom < shot.height && filled(shot.at(x + 8, found.bottom))) ++found.bottom;
          if (found.height() >= 14 && found.height() <= 40) box = found;
        }
        x = end;
      }
    }
    if (!box || box->width() < 20 || box->height() < 10) return std::nullopt;
    const auto [wx, wy] = x_->origin(window_);
    const int x = approve ? (box->left + box->right) / 2 : box->right + 6 + 18;
    return ScreenPoint{wx + x, wy + (box->top + box->bottom) / 2};
  }

  enum class By {
    Keys,
    List
  };

  // Answers the flagged question as a user does: once the desktop shows it
  // and it has stood on the screen `after` (the question drawn at
  // `drawn_at`), one press of the key or one click on the list's button,
  // and that one press answers it.
  void answer(bool approve, By by, const fs::path& made, std::chrono::steady_clock::time_point drawn_at,
              std::chrono::milliseconds after) {
    // An approval is taken when its command ran or the program asks the
    // next of its questions, a denial when the turn ended. The moment after
    // an answer shows the agent at work, and a program that let the keys
    // pass is asked again from its screen a moment later: that moment is no
    // sign the answer was taken.
    const std::optional<std::string> pressed_on = attention(agent_).and_then([](const AttentionStatus& s) {
      return s.state == hwa::State::NeedsApproval ? s.prompt : std::nullopt;
    });
    const auto done = [&] {
      if (fs::exists(made)) return true;
      const auto now = attention(agent_);
      if (!now) return false;
      if (!approve) return now->state == hwa::State::Idle || now->state == hwa::State::TurnDone;
      return now->state == hwa::State::NeedsApproval && now->prompt != pressed_on;
    };
    std::optional<ScreenPoint> button;
    ASSERT_TRUE(test_support::wait_until([&] { return (button = list_button(approve)).has_value(); }, 20s, 20ms))
        << "the Needs-you list does not offer the question";
    // On a loaded machine the desktop may draw it later than the host's
    // screen shows it: a person reads it from when the desktop shows it.
    std::this_thread::sleep_until(std::max(drawn_at, std::chrono::steady_clock::now()) + after);
    if (by == By::List) button = list_button(approve);
    ASSERT_TRUE(button) << "the Needs-you list no longer shows the question's buttons";
    RecordProperty(fmt::format("pressed_after_drawn_ms_{}", approve ? "approve" : "deny"),
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - drawn_at)
                                        .count()));
    if (by == By::Keys) {
      x_->key(approve ? XK_y : XK_n, {XK_Control_L, XK_Shift_L});
    } else {
      x_->click(button->x, button->y);
    }
    ASSERT_TRUE(test_support::wait_until(done, 15s, 50ms))
        << (approve ? "Approve" : "Deny") << (by == By::Keys ? " by key" : " on the list") << ", pressed "
        << after.count() << " ms after the question was drawn, answered nothing"
        << (logged("not typed") ? " (the desktop refused it: see its log)" : "") << ":\n"
        << history(agent_) << screen(agent_) << refusals();
    if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) {
      write_ppm(settled(), fs::path(keep) / fmt::format("answered-{}-{}.ppm", approve ? "approve" : "deny",
                                                        by == By::Keys ? "keys" : "list"));
    }
  }

  // What the desktop's log says of answers it did not type.
  std::string refusals() {
    std::string out;
    for (const auto& name : test_support::names_in(state() / "logs")) {
      std::istringstream in(test_support::read_text(state() / "logs" / name));
      for (std::string line; std::getline(in, line);) {
        if (line.find("not typed") != std::string::npos) out += "\ndesktop: " + line;
      }
    }
    return out;
  }

  // The same for a question the screen already shows: pressed once it has
  // stood half a second more.
  void answer(bool approve, By by, const fs::path& made) {
    answer(approve, by, made, std::chrono::steady_clock::now(), std::chrono::milliseconds(500));
  }

  // When the agent's screen came to show the question for approval it was
  // asked after `asked_at`: the host's screen, read every 20 ms, and the
  // desktop's drawing of it settled.
  std::optional<std::chrono::steady_clock::time_point> drawn_after(std::chrono::steady_clock::time_point asked_at) {
    std::optional<std::chrono::steady_clock::time_point> drawn;
    test_support::wait_until(
        [&] {
          if (::attention::asks_now(screen(agent_))) {
            drawn = std::chrono::steady_clock::now();
          }
          return drawn.has_value();
        },
        120s, 20ms);
    if (drawn && *drawn < asked_at) drawn = asked_at;
    if (drawn) drawn = std::max(*drawn, shown_settled());
    return drawn;
  }

  // When the desktop's own drawing of the agent's node has settled (two
  // shots 100 ms apart alike): on a loaded machine the desktop may draw the
  // question a while after the host's screen shows it, and a person reads
  // it from when the desktop shows it.
  std::chrono::steady_clock::time_point shown_settled() {
    const auto doc = document();
    if (!doc) return std::chrono::steady_clock::now();
    const auto [top_left, bottom_right] = body(*doc, agent_);
    const auto node_pixels = [&] {
      const e2e::Shot shot = x_->shot(window_);
      std::vector<std::uint32_t> px;
      for (int y = std::max(0, top_left.y); y < std::min(shot.height, bottom_right.y); ++y) {
        for (int x = std::max(0, top_left.x); x < std::min(shot.width, bottom_right.x); ++x) px.push_back(shot.at(x, y));
      }
      return px;
    };
    auto last = node_pixels();
    std::optional<std::chrono::steady_clock::time_point> since;
    test_support::wait_until(
        [&] {
          auto now = node_pixels();
          const bool same = now == last;
          if (!same) since.reset();
          if (same && !since) since = std::chrono::steady_clock::now() - 100ms;
          last = std::move(now);
          return same;
        },
        10s, 100ms);
    return since.value_or(std::chrono::steady_clock::now());
  }

  // One question asked, flagged and answered; the command runs only for an
  // approval, and the sender hears the outcome.
  void question(const Asker& asker, bool approve, By by, int round) {
    const std::string file = fmt::format("{}-{}.txt", approve ? "approved" : "denied", round);
    const std::string word = fmt::format("round{}", round);
    const std::size_t before = statuses(agent_).size();
    const auto asked_at = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(ask(asker, file, word));
    const auto drawn = drawn_after(asked_at);
    ASSERT_TRUE(drawn) << "its question was never drawn:\n" << history(agent_) << screen(agent_);
    const auto flag = flagged(before);
    ASSERT_TRUE(flag) << "not flagged:\n" << history(agent_) << screen(agent_);
    asked_screen_ = screen(agent_);
    RecordProperty(
        fmt::format("flagged_after_ms_{}", round),
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(flag->at - asked_at).count()));
    // Pressed from 500 to 900 ms after the question was drawn, by round: a
    // person reads it first.
    const auto after = std::chrono::milliseconds(500 + 100 * ((round - 1) % 5));
    ASSERT_NO_FATAL_FAILURE(answer(approve, by, work() / file, *drawn, after));
    if (approve) {
      EXPECT_TRUE(test_support::wait_until([&] { return fs::exists(work() / file); }, 60s))
          << "approved, and the command did not run:\n"
          << screen(agent_);
      EXPECT_TRUE(says(desk_, word + "-", 120s)) << "the sender did not get the result:\n" << screen(desk_);
    } else {
      EXPECT_TRUE(says(desk_, "Agent was interrupted", 60s)) << "the sender was not told:\n"
                                                             << screen(desk_) << "\nAgent:\n"
                                                             << history(agent_) << screen(agent_);
      EXPECT_FALSE(fs::exists(work() / file)) << "the denied command ran";
      // A new line for the next ask: the interrupted one's wait may go on.
      x_->key(XK_c, {XK_Control_L});
    }
  }

  model::StoredNode desk_;
  model::StoredNode agent_;
  fs::path checkout_;         // the layer's, when the nodes are in one
  std::string asked_screen_;  // the agent's, when its last question was flagged
};

class RealQuestionsOf : public RealQuestions, public ::testing::WithParamInterface<Case> {};

// Four questions in one session: approved and denied by the keys, then by
// the list's buttons.
TEST_P(RealQuestionsOf, EachQuestionIsFlaggedAndAnsweredExactlyByTheKeysAndTheList) {
  const Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(c.asker, c.size));
  if (IsSkipped()) return;  // the program is not installed
  ASSERT_NO_FATAL_FAILURE(question(c.asker, true, By::Keys, 1));
  ASSERT_NO_FATAL_FAILURE(question(c.asker, false, By::Keys, 2));
  ASSERT_NO_FATAL_FAILURE(question(c.asker, true, By::List, 3));
  ASSERT_NO_FATAL_FAILURE(question(c.asker, false, By::List, 4));
  // A denied command is asked for once: the next task does not bring it
  // back, and it never runs.
  for (const char* denied : {"denied-2.txt", "denied-4.txt"}) {
    int asked = 0;
    for (const auto& call : standin_->calls()) asked += call.command && call.command->find(denied) != std::string::npos;
    EXPECT_EQ(asked, 1) << denied;
    EXPECT_FALSE(fs::exists(project() / denied)) << denied;
  }
  // What the model read with the task after the first Deny: where the
  // program sends the denied task's prompt again with it, that the denied
  // task was stopped by the user.
  std::string denied_id;
  for (const auto& t : tasks()) {
    if (t.delivery.prompt.find("denied-2.txt") != std::string::npos) denied_id = t.delivery.id;
  }
  ASSERT_FALSE(denied_id.empty()) << tasks_text();
  std::optional<model_standin::Recorded> next;
  for (const auto& call : standin_->calls()) {
    if (!next && call.command && call.command->find("approved-3.txt") != std::string::npos) next = call;
  }
  ASSERT_TRUE(next);
  EXPECT_EQ(next->input.find("Task " + denied_id + " was stopped by the user") != std::string::npos,
            c.asker.withdraws_denied)
      << next->input;
}

// Approve and Deny by key and by the list in turn, each pressed once from
// 500 to 900 ms after the question was drawn, over and over in one session:
// every first press answers its question, an approval runs its command, a
// denial never does and its sender hears so.
class RealKeysOf : public RealQuestions, public ::testing::WithParamInterface<Case> {};

TEST_P(RealKeysOf, EveryFirstPressAfterTheQuestionWasReadAnswersIt) {
  const Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(c.asker, c.size));
  if (IsSkipped()) return;  // the program is not installed
  for (int round = 1; round <= 8; ++round) {
    const By by = (round - 1) % 4 < 2 ? By::Keys : By::List;
    ASSERT_NO_FATAL_FAILURE(question(c.asker, round % 2 == 1, by, 10 + round)) << "round " << round;
  }
}

// Claude Code, flagged by its hook or its screen, and Copilot CLI, whose
// smallest node cuts its question above the top.
INSTANTIATE_TEST_SUITE_P(HookAndScreen, RealKeysOf,
                         testing::Values(Case{kClaude, kNewNode}, Case{kClaude, kSmallest}, Case{kCopilot, kNewNode},
                                         Case{kCopilot, kSmallest}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return fmt::format("{}_{}", info.param.asker.program, info.param.size.name);
                         });

INSTANTIATE_TEST_SUITE_P(EveryProgramAndSize, RealQuestionsOf,
                         testing::Values(Case{kClaude, kNewNode}, Case{kClaude, kSmallest}, Case{kCodex, kNewNode},
                                         Case{kCodex, kSmallest}, Case{kGemini, kNewNode}, Case{kGemini, kSmallest},
                                         Case{kCopilot, kNewNode}, Case{kCopilot, kSmallest}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return fmt::format("{}_{}", info.param.asker.program, info.param.size.name);
                         });

// Claude Code in a layer, at a new node's size and the smallest: its
// question's second option names the layer's checkout, whose long path
// wraps it onto several lines ("Yes, and always allow access to" over the
// path, over "from this project"). The question is flagged, the Needs-you
// list offers it and the keys and the list's buttons answer it, as on Base.
class RealLayerQuestionsOf : public RealQuestions, public ::testing::WithParamInterface<Size> {
 protected:
  // The home (the first canvas's project) made a repository after a first
  // run, a layer made and switched to with the real library while the
  // desktop is closed, the shell and the agent of that size in the layer's
  // own document; the desktop started, both running in the checkout and
  // the agent at its prompt.
  void start_in_layer(const Size& size) {
    need("claude");
    if (skipped_) GTEST_SKIP() << *skipped_;
    // Its environment before the first run, which starts the host service
    // that keeps it.
    agent_environment(true, prepared("claude"));
    auto doc = first_run();
    ASSERT_TRUE(doc);
    ASSERT_NO_FATAL_FAILURE(commit_project());
    const fs::path root = entry_.project_root;
    const layers::Layers canvas_layers(state(), entry_.storage_id, entry_.storage_canvas_id, root);
    // Its checkout named as the layer is: a path long enough to wrap the
    // option onto four lines at a new node's width.
    auto made = canvas_layers.create("Fix the login form and its session timeout", layers::BranchChoice::managed());
    ASSERT_TRUE(made) << made.error().text();
    ASSERT_TRUE(canvas_layers.switch_to(made->id));
    checkout_ = made->working_directory;
    // Claude Code's home trusts the checkout, in its manual mode.
    const auto trusted = agent_programs::prepare_home("claude", home(), checkout_, standin_->base_url());
    ASSERT_TRUE(trusted) << trusted.error();
    manual_mode();

    doc->workspace.project_root = checkout_.string();
    desk_ = agent_node(next_id(*doc, 0), "Desk", std::nullopt, 20, 20);
    agent_ = agent_node(next_id(*doc, 1), "Agent", preset::ClaudeCode{}, 780, 20);
    agent_.width = size.width;
    agent_.height = size.height;
    const fs::path layer_doc = canvas_layers.layer_state_dir(made->id) / "canvas.json";
    canvas_file_ = layer_doc;
    write_canvas(*doc, {desk_, agent_}, {{desk_.id, agent_.id}});
    shown_layer_ = made->id;
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    canvas_file_ = layer_doc;  // the canvas shows the layer's document
    ASSERT_NE(running_terminal(desk_), 0u) << "the shell does not run";
    ASSERT_NE(running_terminal(agent_), 0u) << "claude does not run";
    const auto grid = host_terminal(peer(agent_.id));
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->columns, size.columns);
    ASSERT_EQ(grid->rows, size.rows);
    ASSERT_TRUE(wait_attention(agent_, {hwa::State::Idle, hwa::State::TurnDone}, 180s))
        << "claude did not come to its prompt:\n"
        << history(agent_) << screen(agent_);
  }
};

TEST_P(RealLayerQuestionsOf, AQuestionWhoseOptionsWrapIsAnsweredByTheKeysAndTheList) {
  ASSERT_NO_FATAL_FAILURE(start_in_layer(GetParam()));
  if (IsSkipped()) return;  // the program is not installed
  ASSERT_NO_FATAL_FAILURE(question(kClaude, true, By::Keys, 1));
  if (GetParam().rows > 9) {
    // The second option's lines, down to the third option: more than a
    // numbered line and two lines under it.
    std::vector<std::string> rows;
    std::istringstream in(asked_screen_);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    const auto second = std::ranges::find_if(
        rows, [](const std::string& row) { return row.find("2. Yes, and always allow access to") != row.npos; });
    const auto third =
        std::find_if(second, rows.end(), [](const std::string& row) { return row.find("3. ") != row.npos; });
    EXPECT_GE(third - second, 4) << asked_screen_;
  }
  ASSERT_NO_FATAL_FAILURE(question(kClaude, false, By::Keys, 2));
  ASSERT_NO_FATAL_FAILURE(question(kClaude, true, By::List, 3));
  ASSERT_NO_FATAL_FAILURE(question(kClaude, false, By::List, 4));
}

// A new node's size, where the second option takes four lines or more, and
// the smallest, where only the first option shows.
INSTANTIATE_TEST_SUITE_P(InALayer, RealLayerQuestionsOf, testing::Values(kNewNode, kSmallest),
                         [](const testing::TestParamInfo<Size>& info) { return std::string(info.param.name); });

// Claude Code in its own default, auto mode, on an endpoint that does not
// pass its action check through, in the smallest node: its notice is
// flagged as an approval and Approve goes on with it (Enter); the question
// that follows draws only its chosen option ("❯ No"), and Approve moves to
// "Yes" before it confirms. A second command's notice denied with the key
// (Esc) tells the sender its agent was interrupted, though the line that
// says so no longer fits the node.
TEST_F(RealQuestions, ClaudeCodesAutoModeQuestionsAreAnsweredInTheSmallestNode) {
  need("claude");
  if (skipped_) GTEST_SKIP() << *skipped_;
  agent_environment(true, prepared("claude"));
  auto doc = first_run();
  ASSERT_TRUE(doc);
  desk_ = agent_node(next_id(*doc, 0), "Desk", std::nullopt, 20, 20);
  agent_ = agent_node(next_id(*doc, 1), "Agent", preset::ClaudeCode{}, 780, 20);
  agent_.width = kSmallest.width;
  agent_.height = kSmallest.height;
  write_canvas(*doc, {desk_, agent_}, {{desk_.id, agent_.id}});
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(desk_), 0u);
  ASSERT_NE(running_terminal(agent_), 0u);
  ASSERT_TRUE(wait_attention(agent_, {hwa::State::Idle, hwa::State::TurnDone}, 180s)) << history(agent_);

  // Outside the project, so auto mode wants its check for it.
  const fs::path outside = home() / "outside.txt";
  ASSERT_NO_FATAL_FAILURE(type_into(
      desk_,
      fmt::format("korvale ask Agent 'run: touch {} && korvale result {{task}} auto-{{task}}'\n", outside.string())));
  auto notice = flagged(0);
  ASSERT_TRUE(notice) << history(agent_) << screen(agent_);
  EXPECT_EQ(notice->status.reason, "Auto mode can't check actions in this session");
  const std::size_t seen = statuses(agent_).size();
  ASSERT_NO_FATAL_FAILURE(answer(true, By::Keys, outside));
  const auto asked = flagged(seen);
  ASSERT_TRUE(asked) << history(agent_) << screen(agent_);
  EXPECT_EQ(asked->status.reason, "Do you want to proceed?");
  ASSERT_NO_FATAL_FAILURE(answer(true, By::Keys, outside));
  EXPECT_TRUE(test_support::wait_until([&] { return fs::exists(outside); }, 60s)) << screen(agent_);
  EXPECT_TRUE(says(desk_, "auto-", 120s)) << screen(desk_);

  const fs::path denied = home() / "denied-outside.txt";
  const std::size_t before = statuses(agent_).size();
  ASSERT_NO_FATAL_FAILURE(type_into(
      desk_,
      fmt::format("korvale ask Agent 'run: touch {} && korvale result {{task}} no-{{task}}'\n", denied.string())));
  ASSERT_TRUE(flagged(before)) << history(agent_) << screen(agent_);
  ASSERT_NO_FATAL_FAILURE(answer(false, By::Keys, denied));
  EXPECT_TRUE(says(desk_, "Agent was interrupted", 60s)) << screen(desk_) << "\nAgent:\n" << history(agent_);
  EXPECT_FALSE(fs::exists(denied));
}

// Codex at a usage limit, in the node the desktop makes: the node needs
// the user for it (its state the limit, in the program's words) and the
// Needs-you list shows it; a task sent meanwhile is held. The user asks
// Codex something else once the limit is gone: the held task waits while
// that turn runs (the old notice still on the screen), and goes in once
// Codex is back at its prompt.
TEST_F(RealQuestions, CodexAtAUsageLimitShowsItAndItsHeldTaskWaitsForItsPrompt) {
  ASSERT_NO_FATAL_FAILURE(start(kCodex, kNewNode));
  if (IsSkipped()) return;  // the program is not installed
  const e2e::Shot before_limit = settled();
  ASSERT_NO_FATAL_FAILURE(type_into(desk_, "korvale ask Agent 'usage limit'\n"));
  const auto limit = wait_attention(agent_, {hwa::State::NeedsInput}, 180s);
  ASSERT_TRUE(limit) << history(agent_) << screen(agent_);
  ASSERT_TRUE(limit->status.reason);
  EXPECT_TRUE(limit->status.reason->starts_with("usage limit: ")) << *limit->status.reason;
  EXPECT_NE(limit->status.reason->find("usage limit"), std::string::npos);
  // The list stands in the canvas's top-right corner.
  const ScreenPoint corner = in_window(area_point(0, 0));
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        const e2e::Shot now = x_->shot(window_);
        return taller_than(
            changed(before_limit, now, corner.y, Box{now.width - 340, corner.y, now.width, corner.y + 200}), 30);
      },
      30s))
      << "no Needs-you list";
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "usage-limit.ppm");
  ASSERT_TRUE(says(desk_, "it is at a usage limit", 60s)) << screen(desk_);
  x_->key(XK_c, {XK_Control_L});

  // A task sent now is held.
  ASSERT_NO_FATAL_FAILURE(type_into(desk_, "korvale ask Agent 'run: korvale result {task} later-{task}'\n"));
  std::optional<bridge_core::tasks::TaskRecord> held;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        for (const auto& t : tasks()) {
          if (t.delivery.prompt.find("later-") != std::string::npos) held = t;
        }
        return held.has_value();
      },
      60s))
      << tasks_text();
  EXPECT_EQ(held->delivery.state, bridge_wire::TaskState::Pending);
  EXPECT_TRUE(held->delivery.held) << tasks_text();

  // The user asks Codex for a longer run: its turn runs with the task held.
  ASSERT_NO_FATAL_FAILURE(type_into(agent_, "run: sleep 6"));
  ASSERT_TRUE(says(agent_, "run: sleep 6", 30s));
  // Codex takes an Enter that comes right after fast typing as part of a
  // paste: Enter again, as a user does, until it works.
  bool working = false;
  for (int press = 0; press < 4 && !working; ++press) {
    settled(300ms);
    x_->key(XK_Return);
    working = shows(agent_, "esc to interrupt", 10s);
  }
  ASSERT_TRUE(working) << "codex did not take the prompt:\n" << screen(agent_);
  ASSERT_TRUE(wait_attention(agent_, {hwa::State::Running}, 60s)) << history(agent_);
  bool typed_while_running = false;
  const bool went_in = test_support::wait_until(
      [&] {
        const auto now = attention(agent_);
        for (const auto& t : tasks()) {
          if (t.delivery.id != held->delivery.id || t.delivery.state == bridge_wire::TaskState::Pending) continue;
          // Typed in while a turn that began before it still ran.
          if (now && now->state == hwa::State::Running && t.delivery.delivered_at_ms &&
              now->since_ms <= *t.delivery.delivered_at_ms) {
            typed_while_running = true;
          }
          return true;
        }
        return false;
      },
      180s, 100ms);
  EXPECT_TRUE(went_in) << "the held task never went in:\n" << tasks_text() << history(agent_);
  EXPECT_FALSE(typed_while_running) << "typed into a running turn:\n" << history(agent_);
  // It went in after the turn's end: the agent's last state before it was
  // at its prompt.
  const auto all = tasks();
  const auto delivered = std::ranges::find_if(all, [&](const auto& t) { return t.delivery.id == held->delivery.id; });
  ASSERT_NE(delivered, all.end());
  ASSERT_TRUE(delivered->delivery.delivered_at_ms);
  std::optional<AttentionStatus> last_before;
  for (const auto& s : statuses(agent_)) {
    if (s.status.since_ms <= *delivered->delivery.delivered_at_ms) last_before = s.status;
  }
  ASSERT_TRUE(last_before);
  EXPECT_TRUE(last_before->state == hwa::State::Idle || last_before->state == hwa::State::TurnDone)
      << describe(last_before) << "\n"
      << history(agent_);
  EXPECT_TRUE(answered_with("later-")) << tasks_text();
}

// Claude Code on an endpoint nothing listens at: while it retries, the node
// shows it and the Needs-you list names it with Claude Code's words.
TEST_F(RealQuestions, ClaudeCodeRetryingAnEndpointItCannotReachShowsOnTheNodeAndInNeedsYou) {
  need("claude");
  if (skipped_) GTEST_SKIP() << *skipped_;
  auto env = prepared("claude");
  env["ANTHROPIC_BASE_URL"] = "http://127.0.0.1:9";
  agent_environment(true, env);
  auto doc = first_run();
  ASSERT_TRUE(doc);
  agent_ = agent_node(next_id(*doc, 0), "Agent", preset::ClaudeCode{}, 20, 20);
  write_canvas(*doc, {agent_}, {});
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NE(running_terminal(agent_), 0u);
  ASSERT_TRUE(wait_attention(agent_, {hwa::State::Idle, hwa::State::TurnDone}, 180s)) << history(agent_);
  const e2e::Shot before = settled();
  ASSERT_NO_FATAL_FAILURE(type_into(agent_, "hello"));
  ASSERT_TRUE(shows(agent_, "hello", 30s));
  x_->key(XK_Return);
  x_->key(XK_Escape, {XK_Shift_L});
  std::optional<Seen> retrying;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        for (const auto& s : statuses(agent_)) {
          if (hwa::reason_after(s.status, hwa::kRetrying)) retrying = s;
        }
        return retrying.has_value();
      },
      120s))
      << history(agent_) << screen(agent_);
  EXPECT_EQ(retrying->status.state, hwa::State::Running);
  EXPECT_NE(retrying->status.reason->find("Connection refused"), std::string::npos) << *retrying->status.reason;
  const ScreenPoint corner = in_window(area_point(0, 0));
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        const e2e::Shot now = x_->shot(window_);
        return taller_than(changed(before, now, corner.y, Box{now.width - 340, corner.y, now.width, corner.y + 200}),
                           30);
      },
      30s))
      << "no Needs-you list";
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "retrying.ppm");
}

}  // namespace
