// The support sheet in a headless window: what it shows, the save into
// Downloads or else the data folder, Copy and Show in folder, and Escape.
#include "korvale-desktop/workbench/support/support_sheet.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/gui/testing/element_dump.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"

namespace korvale_desktop::workbench::support {
namespace {

namespace fs = std::filesystem;
using gui::testing::TestApp;
using gui::testing::TestWindow;

// A full-size root view that owns the sheet, so the sheet is drawn as a child view, as it is in
// the main window.
struct Host {
  Host(gui::Cx<Host>& cx, fs::path data, SupportEnvironment environment)
      : sheet(cx.create<SupportSheet>(ui_tokens::Palette::dark(), std::move(data), std::move(environment))) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) { return gui::block().id("host").size_full().child(gui::view(sheet)); }
  gui::Handle<SupportSheet> sheet;
};

class SupportSheetTest : public ::testing::Test {
 protected:
  // Builds the app, the window and the opened sheet. `home` decides only where a save goes: the
  // redaction is given `tmp / "home"` in each case, so the log line is shortened even when `home`
  // is none.
  void start(std::optional<fs::path> home) {
    ui_kit::icon::Assets::install(t.app());
    ui_kit::primitives::bind_keys(t.app(), "SupportSheet");
    // One log line carries both a path under the home folder and a token, so a single look at the
    // text checks both kinds of redaction. It has to be written before `open`, which collects the
    // text.
    test_support::write_file(data / "logs" / "desktop.2026-01-02.log",
                             "opened " + (tmp / "home").string() + "/p token=0123456789abcdef0123\n");
    host = t.app().create<Host>(data, SupportEnvironment{{(tmp / "home").string(), std::nullopt}, std::move(home)});
    w.emplace(t.open_window({1000, 900}, [h = host](gui::Window&, gui::App&) { return gui::AnyView(h); }));
    sheet().update(t.app(), [](SupportSheet& s, auto& cx) { s.open(cx); });
    // Lets the queued work finish, so that a test looks at the opened sheet and not at the state
    // before it.
    t.run_until_parked();
  }
  gui::Handle<SupportSheet> sheet() { return host.read(t.app()).sheet; }
  // One line per element found under "support", as in "support-close button: Close", so that a
  // single comparison checks presence, order, role and name together.
  std::vector<std::string> outline() {
    std::vector<std::string> out;
    for (const auto& n : gui::testing::find_all(w->window(), "support")) {
      out.push_back(fmt::format("{} {}: {}", n.id, gui::role_name(n.role), n.name));
    }
    return out;
  }
  // The name holds the time of the save, which a test cannot know, so the file is found by its
  // prefix. `saved_in` must be set first; an empty result means no such file.
  std::string saved_name() {
    for (const auto& name : test_support::names_in(saved_in)) {
      if (name.starts_with("korvale-support-")) return name;
    }
    return "";
  }

  // The order of the fields matters: `data` is built from `tmp`, and destruction runs backwards,
  // so the window goes before the app and the folder goes last.
  test_support::TempDir tmp;
  fs::path data = tmp / "data";
  fs::path saved_in;
  TestApp t;
  gui::Handle<Host> host;
  std::optional<TestWindow> w;
};

TEST_F(SupportSheetTest, SavesIntoDownloadsAndShowsTheFile) {
  fs::create_directories(tmp / "home" / "Downloads");
  start(tmp / "home");
  EXPECT_EQ(outline(), (std::vector<std::string>{
                           "support-sheet dialog: Report a problem",
                           "support-title heading: Report a problem",
                           "support-text group: Support file contents",
                           "support-close button: Close",
                           "support-copy button: Copy",
                           "support-save button: Save to a file",
                       }));
  EXPECT_EQ(w->find("#support-sheet")->bounds.size.width, 680);
  // A copy, since the second `open` below replaces the sheet's text. The saved file and the
  // clipboard are both compared with it.
  const std::string text = *sheet().read(t.app()).support_text;
  // The home folder's path has become "~" and the token's value "<redacted>", while the words
  // around them stay.
  EXPECT_NE(text.find("opened ~/p token=<redacted>"), std::string::npos) << text;

  w->click("#support-save");
  saved_in = tmp / "home" / "Downloads";
  const std::string name = saved_name();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(test_support::read_text(saved_in / name), text);
  EXPECT_EQ(outline(), (std::vector<std::string>{
                           "support-sheet dialog: Report a problem",
                           "support-title heading: Report a problem",
                           "support-text group: Support file contents",
                           "support-message status: Saved to " + (saved_in / name).string(),
                           "support-close button: Close",
                           "support-copy button: Copy",
                           "support-show button: Show in folder",
                           "support-save button: Save to a file",
                       }));
  w->click("#support-show");
  EXPECT_EQ(t.platform().revealed(), std::vector<fs::path>{saved_in / name});
  w->click("#support-copy");
  EXPECT_EQ(t.platform().read_clipboard()->text, text);
  // Copy replaces the "Saved to" message, as the sheet has one message line for both actions.
  EXPECT_EQ(w->find("#support-message")->name, "Copied.");

  // Opening again clears the message and the saved file; Escape closes.
  sheet().update(t.app(), [](SupportSheet& s, auto& cx) { s.open(cx); });
  t.run_until_parked();
  EXPECT_FALSE(w->find("#support-message"));
  EXPECT_FALSE(w->find("#support-show"));
  // Shift is held to show that the handler looks at the key's name alone.
  w->key("shift-escape");
  // The text outlives the leaving motion, so the test clock is moved on before the sheet is
  // expected to be gone and its text dropped.
  t.advance(std::chrono::milliseconds(200));
  t.run_until_parked();
  EXPECT_EQ(outline(), std::vector<std::string>{});
  EXPECT_FALSE(sheet().read(t.app()).support_text);
}

TEST_F(SupportSheetTest, WithoutDownloadsTheDataFolderGetsTheFile) {
  // Under this umask a file created with the usual 0666 would end as 0644, so finding 0600 below
  // shows that the save itself asks for the narrower mode.
  test_support::ScopedUmask umask{022};
  // The home folder exists but has no Downloads, so `save_folder` gets past its first check and
  // fails the second.
  fs::create_directories(tmp / "home");
  start(tmp / "home");
  w->click("#support-save");
  saved_in = data;
  const std::string name = saved_name();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(w->find("#support-message")->name, "Saved to " + (data / name).string());
  // In the data folder as everything there: its user's alone.
  EXPECT_EQ(test_support::mode_of(data / name) & 0777, 0600u);
}

// With no home the save goes to the data folder, which the test then makes unusable. The text was
// collected in `start`, so the sheet still has something to save.
TEST_F(SupportSheetTest, FailedSaveSaysWhy) {
  start(std::nullopt);
  fs::remove_all(data);
  // A plain file in the folder's place makes any path below it impossible to create, whatever
  // rights the test runs with.
  test_support::write_file(data, "a file where the folder was");
  w->click("#support-save");
  EXPECT_TRUE(w->find("#support-message")->name.starts_with("Not saved: ")) << w->find("#support-message")->name;
  // `saved_file` was never set, so no button offers a file that does not exist.
  EXPECT_FALSE(w->find("#support-show"));
}

}  // namespace
}  // namespace korvale_desktop::workbench::support
