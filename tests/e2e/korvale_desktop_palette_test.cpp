// The command palette of the real desktop: opened with Ctrl+K, a command
// chosen by typing its title, and Enter running it. What each command did
// is checked where it lands: the canvas file, sound.json and the cue player,
// the files it wrote, the sheets and panels drawn over the canvas, and the
// desktop's log for the sheets this build does not have.
#include "audit/action.h"
#include "audit/audit_log.h"
#include "audit/logs.h"
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

class Palette : public DesktopCanvas {
 protected:
  // Chooses a command by typing its title (the palette's fuzzy match ranks
  // the exact title first) and Enter.
  void choose(std::string_view title) {
    x_->key(XK_k, {XK_Control_L});
    settled();
    x_->type(std::string(title));
    settled();
    x_->key(XK_Return);
  }
  // A click on the empty canvas, beside the welcome card an empty canvas
  // centres: the canvas takes the keyboard.
  void click_canvas() {
    const ScreenPoint empty = area_point(40, 400);
    x_->click(empty.x, empty.y);
  }
  // The test's own folder of programs first on the desktop's search path.
  void bin_first() {
    fs::create_directories(bin());
    const char* path = std::getenv("PATH");
    std::erase_if(extra_env_, [](const std::string& e) { return e.starts_with("PATH="); });
    extra_env_.push_back("PATH=" + bin().string() + ":" + (path ? path : "/usr/bin:/bin"));
  }
  // A program there, a shell script.
  void on_path(const std::string& name, const std::string& script) {
    bin_first();
    test_support::write_file(bin() / name, "#!/bin/sh\n" + script);
    fs::permissions(bin() / name, fs::perms::owner_all);
  }
  fs::path bin() const { return dir_.path() / "bin"; }
  // The shot once the box drawn over `before` keeps still; none when
  // nothing changed.
  std::optional<Box> drawn_over(const e2e::Shot& before) {
    std::optional<Box> box;
    test_support::wait_until(
        [&] {
          auto now = changed(before, settled());
          const bool same = now && box && now->left == box->left && now->top == box->top &&
                            now->right == box->right && now->bottom == box->bottom;
          box = now;
          return same;
        },
        60s);
    return box;
  }
  const char* shots_ = std::getenv("KORVALE_E2E_SHOTS");
  void keep(const e2e::Shot& shot, const std::string& name) {
    if (shots_) write_ppm(shot, fs::path(shots_) / (name + ".ppm"));
  }
};

TEST_F(Palette, CtrlKTypingNewNoteAndEnterAddANoteToTheCanvasFile) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  click_canvas();
  const e2e::Shot before = settled();
  x_->key(XK_k, {XK_Control_L});
  keep(settled(), "palette-open");
  x_->type("New note");
  const e2e::Shot shown = settled();
  // The panel, 520 wide, stands near the top of the canvas area.
  const auto box = changed(before, shown);
  ASSERT_TRUE(box.has_value()) << "nothing drawn for the palette";
  EXPECT_GE(box->width(), 500);
  EXPECT_LT(box->top, static_cast<int>(wb::kTitleBarHeight) + 120);
  keep(shown, "palette");

  x_->key(XK_Return);
  std::optional<model::workspace::WorkspaceDocument> doc;
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->nodes.size() == 1; }, 60s))
      << "no node in the canvas file";
  EXPECT_EQ(doc->nodes[0].kind, model::NodeKind::MarkdownNote);
  // The palette is gone: the panel's place looks as before again.
  const e2e::Shot after = settled();
  const auto left = changed(before, after, box->top);
  EXPECT_TRUE(!left || left->top > box->top + 40 || left->bottom < box->top) << "the palette still shows";
}

// Turning cues off saves it and plays nothing; choosing a volume turns them
// on again at that volume and plays the first cue as its sample.
TEST_F(Palette, SoundCommandsRewriteSoundJsonAndAVolumePlaysItsSample) {
  const fs::path played = dir_.path() / "played";
  fs::create_directories(played);
  fs::create_directories(dir_.path() / "run");
  on_path("pw-play", recording_player(played));
  extra_env_.push_back("XDG_RUNTIME_DIR=" + (dir_.path() / "run").string());
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const fs::path sound = state() / "sound.json";
  click_canvas();

  choose("Turn sound cues off");
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(sound) == "{\n  \"enabled\": false,\n  \"volume\": \"quiet\"\n}"; }, 60s))
      << test_support::read_text(sound);
  choose("Sound volume: full");
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(sound) == "{\n  \"enabled\": true,\n  \"volume\": \"full\"\n}"; }, 60s))
      << test_support::read_text(sound);
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::names_in(played).size() == 1; }, 60s))
      << "the sample was not played";
  // One blip of 30 ms at 48 kHz, 16-bit mono, after the 44-byte header.
  EXPECT_EQ(fs::file_size(played / "0.wav"), 44u + 1440u * 2u);
  EXPECT_FALSE(test_support::wait_until([&] { return test_support::names_in(played).size() > 1; }, 2s))
      << "turning cues off played a cue";
}

// This app's log and a machine's mirrored one go into Downloads as they
// are, each under its id and the time of the export.
TEST_F(Palette, ExportAuditLogSavesEveryLogIntoDownloads) {
  const fs::path folder = audit::audit_folder(state());
  for (const audit::Log& log : {audit::Log::app(), audit::Log::remote("lab")}) {
    auto opened = audit::AuditLog::open(folder / log.file);
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_TRUE(opened->append(audit::Action::role_rules("Reviewer", true, false), 1'760'000'000'000));
  }
  fs::create_directories(home() / "Downloads");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  click_canvas();
  choose("Export audit log");
  // Each is written beside its place under a hidden name first: only the
  // finished ones count.
  std::vector<std::string> saved;
  const auto finished = [&] {
    saved.clear();
    for (auto& name : test_support::names_in(home() / "Downloads")) {
      if (!name.starts_with(".")) saved.push_back(std::move(name));
    }
    return saved.size() == 2;
  };
  ASSERT_TRUE(test_support::wait_until(finished, 60s)) << saved.size() << " files saved";
  std::ranges::sort(saved);
  EXPECT_TRUE(saved[0].starts_with("korvale-audit-app-") && saved[0].ends_with(".jsonl")) << saved[0];
  EXPECT_TRUE(saved[1].starts_with("korvale-audit-host-lab-")) << saved[1];
  EXPECT_EQ(test_support::read_text(home() / "Downloads" / saved[0]),
            test_support::read_text(folder / audit::Log::app().file));
  EXPECT_EQ(test_support::read_text(home() / "Downloads" / saved[1]),
            test_support::read_text(folder / audit::Log::remote("lab").file));
}

// A note written in place is saved as a file where the save dialog says,
// and the canvas is kept as an arrangement file and deleted again.
TEST_F(Palette, SaveNoteAsFileAndTheCanvasAsAnArrangement) {
  const fs::path chosen = dir_.path() / "chosen.md";
  // The save dialog's stand-in: records what it was offered, answers with
  // a path of the test's own.
  on_path("zenity", "printf '%s\\n' \"$@\" > '" + (dir_.path() / "zenity.args").string() + "'\necho '" +
                        chosen.string() + "'\n");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  click_canvas();
  choose("New note");
  std::optional<model::workspace::WorkspaceDocument> doc;
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->nodes.size() == 1; }, 60s));
  const model::StoredNode note = doc->nodes[0];
  // Its title bar selects it; Enter writes in it, Shift+Escape saves.
  const ScreenPoint title = at(*doc, note.x + 40, note.y + app_core::canvas::hit::kTitleBar / 2);
  x_->click(title.x, title.y);
  x_->key(XK_Return);
  settled();
  x_->type("hello palette");
  x_->key(XK_Escape, {XK_Shift_L});
  settled();

  choose("Save note as file");
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::read_text(chosen) == "hello palette"; }, 60s))
      << "the note was not saved where the dialog said";
  const std::string offered = test_support::read_text(dir_.path() / "zenity.args");
  EXPECT_NE(offered.find("--save\n"), std::string::npos) << offered;
  EXPECT_NE(offered.find("--filename="), std::string::npos) << offered;

  // With nothing selected the whole canvas is kept; the name field starts
  // with the workspace's name.
  click_canvas();
  choose("Save canvas as arrangement");
  settled();
  x_->key(XK_Return);
  const fs::path kept = state() / "arrangements";
  std::vector<std::string> files;
  ASSERT_TRUE(test_support::wait_until([&] { return (files = test_support::names_in(kept)).size() == 1; }, 60s))
      << "no arrangement file";
  const std::string saved = test_support::read_text(kept / files[0]);
  EXPECT_NE(saved.find("\"Home\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("hello palette"), std::string::npos) << saved;
  choose("Delete arrangement Home");
  EXPECT_TRUE(test_support::wait_until([&] { return test_support::names_in(kept).empty(); }, 60s))
      << "the arrangement file stayed";
}

// The usage panel and the window's sheets open over the canvas, and
// Escape closes each; the update check says what this build does.
TEST_F(Palette, TheUsagePanelAndTheWindowsSheetsOpenAndEscapeClosesThem) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  click_canvas();
  const e2e::Shot canvas = settled(3s);
  struct Case {
    std::string title;
    int min_width;
    int min_height;
  };
  const Case cases[] = {
      {"Show usage", 300, 150},         {"Settings", 400, 300},           {"Usage statistics", 400, 300},
      {"Agent accounts", 400, 300},     {"Agent roles", 400, 300},        {"Privacy settings", 400, 300},
      {"Report a problem", 400, 300},   {"About Korvale", 300, 200},     {"Team", 400, 200},
      {"Sync settings", 400, 200},      {"Pair a phone or browser", 400, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    click_canvas();  // a closed sheet leaves the keyboard where it was
    choose(c.title);
    const auto box = drawn_over(canvas);
    ASSERT_TRUE(box) << "nothing drawn";
    EXPECT_GE(box->width(), c.min_width);
    EXPECT_GE(box->height(), c.min_height);
    keep(settled(), "palette-" + c.title);
    x_->key(XK_Escape);
    ASSERT_TRUE(test_support::wait_until([&] { return !changed(canvas, settled()); }, 60s)) << "still open";
  }

  EXPECT_EQ(status_message_pixels(), 0u);
  click_canvas();
  choose("Check for updates");
  EXPECT_TRUE(test_support::wait_until([&] { return status_message_pixels() > 0; }, 60s)) << "nothing said";
}

// Adding an agent: the welcome card's chip of the one agent installed, then
// the palette's "New agent: Claude Code"; each node is titled after the
// agent and starts its program.
TEST_F(Palette, TheWelcomeCardAndThePaletteAddTheInstalledAgent) {
  const fs::path record = dir_.path() / "record";
  fs::create_directories(record);
  bin_first();
  stand_in(bin(), "claude", "2.1.70 (Claude Code)", record);
  extra_env_.push_back("KORVALE_NO_SKILLS=1");
  ASSERT_NO_FATAL_FAILURE(start_desktop());

  // The installed agent's chip carries its colour (the not installed ones
  // are grey): its dot is where to click.
  constexpr uint32_t kClaudeDot = 0xE0876A;
  std::optional<ScreenPoint> dot;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        const e2e::Shot s = x_->shot(window_);
        for (int y = static_cast<int>(wb::kTitleBarHeight); y < area_bottom(s) && !dot; ++y) {
          for (int x = static_cast<int>(wb::kSidebarWidth); x < s.width && !dot; ++x) {
            if ((s.at(x, y) & 0xFFFFFF) == kClaudeDot) dot = ScreenPoint{x, y};
          }
        }
        return dot.has_value();
      },
      60s))
      << "no chip of an installed Claude Code";
  keep(settled(), "welcome-installed");
  const auto [wx, wy] = x_->origin(window_);
  x_->click(wx + dot->x, wy + dot->y);
  std::optional<model::workspace::WorkspaceDocument> doc;
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->nodes.size() == 1; }, 60s))
      << "the chip added nothing";
  const model::StoredNode first = doc->nodes[0];
  EXPECT_EQ(first.title, "Claude Code");
  EXPECT_EQ(first.agent_preset, model::node::AgentPreset{model::node::preset::ClaudeCode{}});
  // 480 by 440, on the canvas's 24-unit grid.
  EXPECT_EQ(first.width, 480);
  EXPECT_EQ(first.height, 456);
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(record / "claude.args"); }, 120s))
      << "its program did not start";

  // Shift+Escape leaves the new agent; the palette adds the next one.
  x_->key(XK_Escape, {XK_Shift_L});
  click_canvas();
  choose("New agent: Claude Code");
  ASSERT_TRUE(test_support::wait_until([&] { return (doc = document()) && doc->nodes.size() == 2; }, 60s))
      << "the palette added nothing";
  EXPECT_EQ(doc->nodes[1].title, "Claude Code 2");
  EXPECT_EQ(doc->nodes[1].agent_preset, first.agent_preset);
  EXPECT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(record / "claude.starts") == "start\nstart\n"; }, 120s))
      << test_support::read_text(record / "claude.starts");

  // "Configure agent…" with the new agent selected opens its sheet.
  x_->key(XK_Escape, {XK_Shift_L});
  click_canvas();
  const e2e::Shot canvas = settled();
  const ScreenPoint title = at(*doc, doc->nodes[1].x + 60, doc->nodes[1].y + app_core::canvas::hit::kTitleBar / 2);
  x_->click(title.x, title.y);
  choose("Configure agent");
  const auto sheet = drawn_over(canvas);
  ASSERT_TRUE(sheet) << "no agent sheet";
  EXPECT_GT(sheet->height(), 300);
  keep(settled(), "agent-sheet");
}

// The project's sandbox setup is remembered as trusted.
TEST_F(Palette, TrustingTheSandboxSetupRemembersIt) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  stop_desktop();
  // The first canvas's project: its layers configuration names an image.
  test_support::write_file(fs::path(entry_.project_root) / ".korvale" / "layers.toml", "[sandbox]\nimage = \"node\"\n");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  click_canvas();
  choose("Trust this project's sandbox setup");
  const fs::path trusted = state() / "sandbox-trust.json";
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(trusted); }, 60s)) << "nothing remembered";
  EXPECT_NE(test_support::read_text(trusted).find(fs::path(entry_.project_root).filename().string()),
            std::string::npos)
      << test_support::read_text(trusted);
}

}  // namespace
