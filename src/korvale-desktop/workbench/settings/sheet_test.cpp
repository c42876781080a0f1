// The settings sheet in a headless window over the real settings store of
// this test program (on a temporary data folder), a real statistics worker
// with its store in a temporary folder, and the real target check of a
// data-folder move: what it shows in each state of the move part and of
// the statistics section, what its clicks and keys save, send and emit.
#include "korvale-desktop/workbench/settings/sheet.h"

#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/statistics/sheet/export_dir.h"
#include "korvale-desktop/workbench/settings/retention.h"
#include "korvale-desktop/workbench/settings/size_text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"
#include "usage_db/testing/store.h"

namespace korvale_desktop::workbench::settings {
namespace {

namespace fs = std::filesystem;
using gui::testing::TestApp;
using gui::testing::TestWindow;

// A file that cannot be opened reads as an empty text, so a search in it finds nothing and the
// expectation fails instead of the test crashing.
std::string file_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The window's root: the sheet above an empty content, as in the main
// window, and every event the sheet sends.
struct Host {
  Host(gui::Cx<Host>& cx, SettingsSheetDeps deps)
      : sheet(cx.create<SettingsSheet>(std::move(deps), ui_tokens::Palette::dark())) {
    // The subscription is stored in the host; letting it go would stop the recording. Events are
    // appended in the order sent, so tests compare whole lists and also catch one too many.
    events_ = cx.subscribe(sheet, [](Host& h, const SettingsEvent& e, gui::Cx<Host>&) { h.events.push_back(e); });
  }
  gui::Element render(gui::Window&, gui::Cx<Host>&) { return gui::block().id("host").size_full().child(gui::view(sheet)); }
  gui::Handle<SettingsSheet> sheet;
  std::vector<SettingsEvent> events;
  gui::Subscription events_;
};

class SettingsSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store reads the same temporary folder the sheet gets as its data folder, so saved
    // settings can be checked in memory and on disk.
    store = std::make_shared<desk::settings::Store>(data());
    // Begins each test from the default settings. The first test also relies on settings.json
    // being in the folder.
    ASSERT_TRUE(store->update([](desk::settings::Settings& s) { s = desk::settings::Settings{}; }));
    fs::create_directories(data() / "workspaces");
    // The temporary stream closes at the end of the statement, so all 1536 bytes are on disk
    // before a sheet counts them.
    std::ofstream(data() / "workspaces" / "a.json") << std::string(1536, 'x');
    // Icons and key bindings go in before make opens a window, so that what is drawn and pressed
    // there finds them.
    ui_kit::icon::Assets::install(t.app());
    ui_kit::text_field::bind_keys(t.app());
    ui_kit::primitives::bind_keys(t.app(), "SettingsSheet");
  }
  // The window goes first, while the app, the host and the store it draws from are still there.
  void TearDown() override { w.reset(); }

  fs::path data() const { return root.path(); }

  // Builds the host and its window but leaves the sheet closed; a test calls open itself. Settings
  // the sheet should find at the start have to be stored before this.
  void make(store::RootOrigin origin = store::RootOrigin::Default, statistics::worker::Service* stats = nullptr,
            gui::Size size = {1000, 1400}, std::optional<machines::terminal_hub::TerminalHub> hub = std::nullopt) {
    // The lent statistics cell is a shared_ptr with an empty owner: it counts no references and
    // deletes nothing, so the cell stays with whoever made it.
    SettingsSheetDeps deps{.root = {data(), origin},
                           .hub = std::move(hub),
                           .audit = [this](audit::Action a) { audited.push_back(std::move(a)); },
                           // The test's own cells, lent.
                           .stats = std::shared_ptr<statistics::worker::Service>(std::shared_ptr<void>(),
                                                                          stats ? stats : &idle),
                           .settings = store};
    host = t.app().create<Host>(std::move(deps));
    // The window's root is a copy of the host handle, so the sheet is drawn through Host::render
    // as a child view.
    w.emplace(t.open_window(size, [h = host](gui::Window&, gui::App&) { return gui::AnyView(h); }));
  }
  // A hub of this computer that never connects: its service is not running.
  static machines::terminal_hub::TerminalHub idle_hub(const fs::path& root) {
    return machines::terminal_hub::TerminalHub::inner(root, "desktop-test", {}).first;
  }
  gui::Handle<SettingsSheet> handle() { return host.read(t.app()).sheet; }
  const SettingsSheet& sheet() { return handle().read(t.app()); }
  template <typename Fn>
  void with(Fn fn) {
    // The update ends before the tasks are run, so background answers and posted steps can enter
    // the sheet in their turn. When this returns they have landed and a test can check at once.
    handle().update(t.app(), [&](SettingsSheet& s, SettingsSheet::Cx& cx) { fn(s, cx); });
    t.run_until_parked();
  }
  void open() {
    // Goes through with, so the folder count, and the summary if a worker runs, have arrived when
    // open returns.
    with([this](SettingsSheet& s, auto& cx) { s.open(w->window(), cx); });
  }
  bool shows(std::string_view id) { return w->find(fmt::format("#{}", id)).has_value(); }
  std::string name_of(std::string_view id) {
    auto node = w->find(fmt::format("#{}", id));
    // A missing element gives "(absent)", which tells it apart from one that is there with an
    // empty name, such as the retention fields.
    return node ? node->name : std::string("(absent)");
  }
  // "id: name" of the sheet's elements whose id starts with one of the
  // prefixes, in drawing order.
  std::vector<std::string> outline(std::initializer_list<std::string_view> prefixes) {
    std::vector<std::string> out;
    for (const auto& n : gui::testing::find_all(w->window(), "settings-")) {
      for (std::string_view p : prefixes) {
        // A prefix takes in longer ids too: "settings-move" also lists "settings-move-confirm" and
        // "settings-move-cancel", which is how the tests tell the states of the move part apart.
        if (n.id.starts_with(p)) {
          out.push_back(fmt::format("{}: {}", n.id, n.name));
          // An element that fits two prefixes is listed once.
          break;
        }
      }
    }
    return out;
  }
  // `count` text lines as shown, from the first that starts with `first_text`.
  std::vector<std::string> lines_from(std::string_view first_text, size_t count) {
    std::vector<std::string> out;
    bool on = false;
    for (const auto& n : gui::testing::find_all(w->window(), "settings-text-")) {
      // Once the first line is found the rest follow whatever they start with. The result is
      // shorter than count when the sheet runs out of lines, and empty when none matches.
      if (n.name.starts_with(first_text)) on = true;
      if (on && out.size() < count) out.push_back(n.name);
    }
    return out;
  }
  void type_days(const gui::Handle<SettingsSheet::TextField>& field, std::string_view text) {
    // Sets the text without submitting it, so nothing is saved until the test commits.
    field.update(t.app(), [&](SettingsSheet::TextField& f, gui::Cx<SettingsSheet::TextField>& fcx) { f.set_text(text, fcx); });
  }
  std::string text_of(const gui::Handle<SettingsSheet::TextField>& field) { return field.read(t.app()).state.text; }
  std::vector<std::string> audit_kinds() {
    std::vector<std::string> out;
    for (const audit::Action& a : audited) out.push_back(a.kind());
    return out;
  }

  // The data folder and the settings store read from it, the test's own.
  test_support::TempDir root;
  std::shared_ptr<desk::settings::Store> store;
  statistics::worker::Service idle;  // no worker is ever started into it
  std::vector<audit::Action> audited;
  // Declared after the store, the idle cell and the audit list: members are destroyed in reverse
  // order, so the window, the host and the app go before what the sheet's dependencies point to.
  TestApp t;
  gui::Handle<Host> host;
  std::optional<TestWindow> w;
};

TEST_F(SettingsSheetTest, ClosedItDrawsNothingOpenedItShowsEverySectionInOrder) {
  make();
  EXPECT_FALSE(shows("settings-sheet"));
  open();
  // The one list proves both presence and order. With no target waiting, the prefix
  // "settings-move" yields the Move button alone, and the Close button is drawn last.
  EXPECT_EQ(outline({"settings-sheet", "settings-title", "settings-heading", "settings-close", "settings-move"}),
            (std::vector<std::string>{"settings-sheet: Settings", "settings-title: Settings",
                                      "settings-heading-data: Data folder", "settings-move: Move…",
                                      "settings-heading-layers: New layers", "settings-heading-motion: Motion",
                                      "settings-heading-notes: Notes", "settings-heading-usage: Usage statistics",
                                      "settings-heading-more: More settings", "settings-close: Close"}));
  EXPECT_EQ(name_of("settings-data-folder"), data().string());
  // The count ran on the background executor: the note of 1536 bytes and
  // settings.json.
  const std::uint64_t bytes = 1536 + fs::file_size(data() / "settings.json");
  EXPECT_EQ(name_of("settings-text-1"), fmt::format("{} in 2 files", size_text(bytes)));
  EXPECT_FALSE(shows("settings-restart-service"));  // no hub
  // Opening clears the message, and nothing here has failed since.
  EXPECT_FALSE(shows("settings-message"));
}

TEST_F(SettingsSheetTest, WithAHubTheTerminalServiceRowShowsItsStateAndAsksForARestart) {
  // The hub alone brings the row; the other arguments are the defaults, spelled out to reach it.
  make(store::RootOrigin::Default, nullptr, {1000, 1400}, idle_hub(data()));
  open();
  EXPECT_TRUE(w->find(gui::Role::Label, "Terminal service"));
  EXPECT_TRUE(w->find(gui::Role::Label, "Not running"));
  EXPECT_EQ(name_of("settings-restart-service"), "Restart the terminal service…");
  w->click("#settings-restart-service");
  // The click only sends the event. Restarting is left to the window, so the sheet neither closes
  // nor changes state.
  EXPECT_EQ(host.read(t.app()).events, (std::vector<SettingsEvent>{SettingsEvent::RestartService}));
  EXPECT_EQ(sheet().sheet.state, ui_kit::motion::SheetState::Open);
}

// The desktop's end-to-end test reaches "Reduce motion" from the keyboard
// on a data folder from --state-dir with a hub: four Tabs after opening
// (the restart button, the two layer choices, then it) and Space.
TEST_F(SettingsSheetTest, FourTabsFromTheOpenedSheetReachReduceMotionAndSpaceTurnsItOn) {
  // With this origin the sheet has no Move button, so that button cannot take one of the four
  // Tabs.
  make(store::RootOrigin::CommandLine, nullptr, {1440, 900}, idle_hub(data()));
  open();
  for (int i = 0; i < 4; ++i) w->key("tab");
  const auto focused = w->find("#settings-reduced-motion");
  // Stops the test here if the element is missing, because the next line dereferences it.
  ASSERT_TRUE(focused);
  EXPECT_TRUE(focused->focused);
  w->key("space");
  EXPECT_TRUE(store->get().reduced_motion);
  // Puts back the app's flag; the stored setting stays on.
  t.app().set_reduced_motion(false);
}

TEST_F(SettingsSheetTest, TheMovePartGoesFromIdleToAWaitingTargetAndBackOrShowsTheRefusal) {
  make();
  open();
  test_support::TempDir elsewhere;
  // This folder is not created, so the test also shows that a target need not exist yet.
  const fs::path target = elsewhere / "new-home";
  // The answer is queued before the click, because the test platform has to have it when the
  // picker is asked for.
  t.platform().path_answers.push_back(std::vector<fs::path>{target});
  w->click("#settings-move");
  // The picker must be asked for one existing folder: directories only, and not several.
  ASSERT_EQ(t.platform().prompts.size(), 1u);
  EXPECT_TRUE(t.platform().prompts[0].directories);
  EXPECT_FALSE(t.platform().prompts[0].files);
  EXPECT_FALSE(t.platform().prompts[0].multiple);
  EXPECT_EQ(t.platform().prompts[0].prompt, "Move the data here");
  // Two things are missing from this list on purpose: the plain Move button, replaced by the pair,
  // and a message, since the target was accepted.
  EXPECT_EQ(outline({"settings-move", "settings-message"}),
            (std::vector<std::string>{"settings-move-confirm: Move and reopen", "settings-move-cancel: Cancel"}));
  EXPECT_TRUE(w->find(gui::Role::Label,
                      fmt::format("Move the data to {}? Korvale closes, copies it, checks the copy and opens again. "
                                  "Running terminals stop; agents' conversations can be resumed. The old copy is "
                                  "deleted once the new one works.",
                                  target.string())));

  // Escape takes the target back; the sheet stays open. A second closes it.
  with([](SettingsSheet& s, auto& cx) { s.escape(cx); });
  // The first Escape used itself up on the target, so the idle button is back and the sheet still
  // shows.
  EXPECT_EQ(outline({"settings-move"}), (std::vector<std::string>{"settings-move: Move…"}));
  EXPECT_TRUE(shows("settings-sheet"));

  // A folder inside the data folder is refused with the check's own text.
  t.platform().path_answers.push_back(std::vector<fs::path>{data() / "inside"});
  // The refusal returns the part to idle: no target is kept and the reason is in the message line.
  w->click("#settings-move");
  EXPECT_EQ(outline({"settings-move"}), (std::vector<std::string>{"settings-move: Move…"}));
  EXPECT_FALSE(sheet().move_target);
  EXPECT_EQ(name_of("settings-message"), "Choose a folder outside the current data folder.");

  // A cancelled picker changes nothing.
  t.platform().path_answers.push_back(std::nullopt);
  // Holds the refusal from the step above, so the check shows that cancelling keeps a message and
  // not merely that it adds none.
  const auto before = sheet().notice;
  w->click("#settings-move");
  EXPECT_EQ(sheet().notice, before);
  EXPECT_FALSE(sheet().move_target);
}

TEST_F(SettingsSheetTest, ADataFolderSetFromOutsideShowsWhereToChangeItInsteadOfMove) {
  for (const auto& [origin, text] : {std::pair{store::RootOrigin::Environment,
                                               "KORVALE_STATE_DIR sets the data folder; change it there."},
                                     std::pair{store::RootOrigin::CommandLine,
                                               "--state-dir sets the data folder; change it there."}}) {
    SCOPED_TRACE(text);
    // Drops the window of the round before, since make replaces the host it was showing.
    w.reset();
    make(origin);
    open();
    // Besides the text, the button itself must be gone, so the sheet offers no move it could not
    // carry out.
    EXPECT_FALSE(shows("settings-move"));
    EXPECT_TRUE(w->find(gui::Role::Label, text));
  }
}

TEST_F(SettingsSheetTest, ReducedMotionIsSavedAndInForceAtOnceSoCloseRemovesTheSheetAtOnce) {
  make();
  open();
  EXPECT_FALSE(t.app().reduced_motion());
  w->click("#settings-reduced-motion");
  // Three places are checked: the store in memory, the running app and, below, the file on disk.
  EXPECT_TRUE(store->get().reduced_motion);
  EXPECT_TRUE(t.app().reduced_motion());
  EXPECT_NE(file_text(data() / "settings.json").find("\"reduced_motion\": true"), std::string::npos);
  w->click("#settings-close");
  // Gone without any time having passed. With motion on, the same click leaves the sheet in
  // Leaving, as the next test shows.
  EXPECT_EQ(sheet().sheet.state, ui_kit::motion::SheetState::Gone);
  EXPECT_FALSE(shows("settings-sheet"));
  t.app().set_reduced_motion(false);
}

TEST_F(SettingsSheetTest, OpenedAgainQuicklyAfterCloseItStaysOpen) {
  make();
  open();
  w->click("#settings-close");
  // Confirms that the closing motion is under way; otherwise the second open would prove nothing.
  EXPECT_EQ(sheet().sheet.state, ui_kit::motion::SheetState::Leaving);
  open();
  // Gives the first dismissal time to run out. If it still applied to the reopened sheet, the
  // sheet would vanish here.
  t.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(sheet().sheet.state, ui_kit::motion::SheetState::Open);
  EXPECT_TRUE(shows("settings-sheet"));
}

TEST_F(SettingsSheetTest, NoteDefaultsAreSavedAndEachChangeTellsTheWindow) {
  make();
  open();
  // Nothing stored: Medium shows chosen; choosing it stores it.
  EXPECT_EQ(w->find("#settings-note-size-M")->access.checked, true);
  // Medium is already shown as chosen, yet the click must store it, so that an unset size becomes
  // a set one, and it must count as a change.
  w->click("#settings-note-size-M");
  EXPECT_EQ(store->get().note.text_size, model::node::NoteTextSize::Medium);
  w->click("#settings-note-mono");
  EXPECT_TRUE(store->get().note.mono);
  w->click("#settings-note-text-violet");
  // An unset colour becomes an empty text, which fails the length check below. A stored colour is
  // a "#" and six more characters, seven in all.
  const std::string violet = store->get().note.text_color.value_or("");
  EXPECT_EQ(violet.size(), 7u);
  EXPECT_EQ(violet[0], '#');
  EXPECT_EQ(w->find("#settings-note-text-violet")->access.checked, true);
  EXPECT_EQ(w->find("#settings-note-text-violet")->name, "Text colour: violet");
  w->click("#settings-note-background-none");
  // No background is stored as an absent value, not as a colour of its own.
  EXPECT_EQ(store->get().note.background, std::nullopt);
  EXPECT_EQ(w->find("#settings-note-background-none")->access.checked, true);
  // Four clicks, size, mono, text colour and background, give four events, so even the choice that
  // changed nothing visible is announced.
  EXPECT_EQ(host.read(t.app()).events,
            (std::vector<SettingsEvent>(4, SettingsEvent::NotesChanged)));

  // A colour written by hand in upper case matches no swatch.
  std::string upper = violet;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Written straight to the store, past the sheet, which is therefore not told; the refresh below
  // makes the window draw again.
  ASSERT_TRUE(store->update([&](desk::settings::Settings& s) { s.note.text_color = upper; }));
  t.app().refresh_windows();
  t.run_until_parked();
  // If the colour held no letters, upper case would leave it unchanged and its swatch would
  // rightly stay checked, so the check is skipped then.
  if (upper != violet) {
    for (const auto& n : gui::testing::find_all(w->window(), "settings-note-text-")) EXPECT_NE(n.access.checked, true) << n.id;
  }
}

TEST_F(SettingsSheetTest, LayersChoiceIsSaved) {
  make();
  open();
  // The default is the data folder, so the click below is a real change.
  EXPECT_EQ(w->find("#settings-layers-data")->access.checked, true);
  w->click("#settings-layers-beside");
  EXPECT_TRUE(store->get().layers_beside_project);
  EXPECT_EQ(w->find("#settings-layers-beside")->access.checked, true);
  // Unlike a note default, this choice sends the window nothing.
  EXPECT_TRUE(host.read(t.app()).events.empty());
}

TEST_F(SettingsSheetTest, AButtonToAnotherSheetClosesThisOneFirst) {
  make();
  open();
  w->click("#settings-privacy");
  // Any state but Open will do, since the sheet may still be moving out when the event arrives.
  EXPECT_NE(sheet().sheet.state, ui_kit::motion::SheetState::Open);
  EXPECT_EQ(host.read(t.app()).events, (std::vector<SettingsEvent>{SettingsEvent::OpenPrivacy}));
}

TEST_F(SettingsSheetTest, StatisticsOffAndNeverOnShowOnlyTheChoiceAndItsHint) {
  make();
  open();
  // No worker runs in the idle cell, so there is no summary; with collection off as well, the
  // retention fields, projects and actions stay hidden.
  EXPECT_EQ(outline({"settings-usage", "settings-heading-usage"}),
            (std::vector<std::string>{"settings-heading-usage: Usage statistics",
                                      "settings-usage-stats: Detailed usage statistics"}));
}

TEST_F(SettingsSheetTest, StatisticsOnShowRetentionProjectsAndWhatIsNotCovered) {
  // Stored before make, so the sheet finds collection already on.
  ASSERT_TRUE(store->update([](desk::settings::Settings& s) { s.usage_stats.enabled = true; }));
  make();
  open();
  // The summary is filled in by hand and put into the sheet, which allows gaps, shared folders and
  // an error that a real worker would not readily produce.
  statistics::worker::Summary summary;
  summary.periods.push_back({.from_ms = 1000});
  // The second project has no name, so its buttons fall back to the id, as in "Export p2's
  // statistics".
  summary.projects = {{"p1", "Alpha"}, {"p2", std::nullopt}};
  // Three names and two names, to cover both "a, b and c" and "a and b".
  summary.coverage.shared_roots = {{"/p", {"a", "b", "c"}}, {"/q", {"a", "b"}}};
  summary.coverage.logs_off = {"box1", "box2"};
  // One empty gap is enough: the line shows the count, and 1 asks for the singular "1 gap".
  summary.coverage.gaps.resize(1);
  summary.last_error = "the disk is full";
  with([&](SettingsSheet& s, auto& cx) {
    s.summary = summary;
    cx.notify();
  });
  // Each project brings a row with its own export and delete button, numbered by its place in the
  // summary. The retention fields have no name in the tree, so nothing follows their colon.
  EXPECT_EQ(outline({"settings-usage"}),
            (std::vector<std::string>{"settings-usage-stats: Detailed usage statistics", "settings-usage-raw: ",
                                      "settings-usage-daily: ", "settings-usage-project-0: ",
                                      "settings-usage-export-0: Export Alpha's statistics",
                                      "settings-usage-delete-0: Delete Alpha's statistics",
                                      "settings-usage-project-1: ", "settings-usage-export-1: Export p2's statistics",
                                      "settings-usage-delete-1: Delete p2's statistics",
                                      "settings-usage-open: Open statistics", "settings-usage-export-all: Export all…",
                                      "settings-usage-delete-all: Delete all statistics…"}));
  // The five lines are consecutive and in this order: one for each shared folder, then the hosts
  // not counted, the gaps and the last error.
  EXPECT_EQ(lines_from("Folder /p", 5),
            (std::vector<std::string>{
                "Folder /p is used by projects a, b and c: calls from sessions not started in Korvale there are not "
                "attributed.",
                "Folder /q is used by projects a and b: calls from sessions not started in Korvale there are not "
                "attributed.",
                "Not counted: agents on box1, box2 (Korvale there reads no agent logs).",
                "Some statistics are missing (1 gap): a host's store was full, a host was too old to count, or this "
                "computer was away too long.",
                "Statistics could not be kept: the disk is full"}));

  // The delete confirmation takes the action row's place; Cancel gives it back.
  w->click("#settings-usage-delete-0");
  // All five ids are asked for, so the list proves that the confirmation replaced the three
  // actions and is not shown beside them.
  EXPECT_EQ(outline({"settings-usage-open", "settings-usage-export-all", "settings-usage-delete-all",
                     "settings-usage-delete-confirm", "settings-usage-delete-cancel"}),
            (std::vector<std::string>{"settings-usage-delete-confirm: Delete", "settings-usage-delete-cancel: Cancel"}));
  EXPECT_TRUE(w->find(gui::Role::Label,
                      "Delete Alpha's usage statistics? This can't be undone. Export them first to keep a copy."));
  w->click("#settings-usage-delete-cancel");
  EXPECT_TRUE(shows("settings-usage-delete-all"));
  // Escape clears a confirmation before it closes the sheet.
  w->click("#settings-usage-delete-all");
  // The first Escape drops the confirmation only; the sheet must still be there afterwards.
  with([](SettingsSheet& s, auto& cx) { s.escape(cx); });
  EXPECT_FALSE(sheet().deleting);
  EXPECT_TRUE(shows("settings-sheet"));
}

TEST_F(SettingsSheetTest, StatisticsTurnedOffAfterCollectingSayWhenAndStayListed) {
  make();
  open();
  statistics::worker::Summary summary;
  // A period with an end, while the setting is off, stands for collection that has stopped; its
  // end is the date the line names.
  summary.periods.push_back({.from_ms = 0, .to_ms = 1'772'582'400'000});  // 2026-03-04 00:00 UTC
  with([&](SettingsSheet& s, auto& cx) {
    s.summary = summary;
    cx.notify();
  });
  const auto lines = lines_from("Collection is off since", 1);
  // Checked first, because the lines below index the list.
  ASSERT_EQ(lines.size(), 1u);
  // The last digit of the day is left open: midnight UTC falls on the 3rd or the 4th depending on
  // the local time zone.
  EXPECT_TRUE(lines[0].starts_with("Collection is off since 2026-03-0")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(". What was collected is kept until you delete it.")) << lines[0];
  // The retention fields stay although collection is off, since what was collected is still kept.
  EXPECT_TRUE(shows("settings-usage-raw"));
  EXPECT_TRUE(w->find(gui::Role::Label, "Nothing counted yet."));
  // "Export all…" is disabled with no projects: a click asks for no folder.
  w->click("#settings-usage-export-all");
  // The count of prompts is the proof that the disabled button did nothing.
  EXPECT_TRUE(t.platform().prompts.empty());
}

TEST_F(SettingsSheetTest, RetentionNumbersAreReadBoundedAndSavedOnlyWhenTheyChange) {
  make();
  open();
  struct Case {
    const char* raw;
    const char* daily;
    std::uint32_t saved_raw, saved_daily;
    bool refused;
  };
  // The rows run in order on one sheet, each starting from what the last one stored. "5" is raised
  // to 7, "99999" is lowered to 3650, and in "400" with "100" the daily count is raised to 400 so
  // that it is not below the raw one.
  const Case cases[] = {
      {" 30 ", "365", 30, 365, false},  {"+30", "400", 30, 400, false},  {"5", "365", 7, 365, false},
      {"99999", "99999", 3650, 3650, false}, {"400", "100", 400, 400, false}, {"0400", "0400", 400, 400, false},
      {"-5", "365", 400, 400, true},   {"", "365", 400, 400, true},     {"abc", "365", 400, 400, true},
      {"4294967296", "365", 400, 400, true},
      // The stored numbers again: nothing is saved and the notice stays.
      {"0400", "400", 400, 400, true},
  };
  for (const Case& c : cases) {
    // Names the row in a failure, as every row shares the same expectations.
    SCOPED_TRACE(fmt::format("'{}' '{}'", c.raw, c.daily));
    type_days(sheet().raw_days_field, c.raw);
    type_days(sheet().daily_days_field, c.daily);
    with([](SettingsSheet& s, auto& cx) { s.commit_retention(cx); });
    EXPECT_EQ(store->get().usage_stats.raw_days, c.saved_raw);
    EXPECT_EQ(store->get().usage_stats.daily_days, c.saved_daily);
    // The fields are written back from what is stored: "0400" turns into "400", and a refused
    // "abc" gives way to the old number.
    EXPECT_EQ(text_of(sheet().raw_days_field), std::to_string(c.saved_raw));
    EXPECT_EQ(text_of(sheet().daily_days_field), std::to_string(c.saved_daily));
    // refused tells whether the refusal is on show after the row, not whether this row caused it;
    // the last row is valid and still has the notice from the one before.
    EXPECT_EQ(sheet().notice == std::optional<std::string>(std::string(kDaysRefused)), c.refused);
  }
}

TEST_F(SettingsSheetTest, WithoutAWorkerNothingIsAskedAndAConfirmedDeleteJustCloses) {
  ASSERT_TRUE(store->update([](desk::settings::Settings& s) { s.usage_stats.enabled = true; }));
  make();
  open();
  // Opening asked for a summary, but nothing runs in the cell to answer.
  EXPECT_FALSE(sheet().summary);
  w->click("#settings-usage-delete-all");
  w->click("#settings-usage-delete-confirm");
  EXPECT_FALSE(sheet().deleting);
  // The sheet must not stay busy waiting for an answer that cannot come.
  EXPECT_FALSE(sheet().busy);
  EXPECT_FALSE(sheet().notice);
  // Nothing was deleted, so nothing may be written to the audit log.
  EXPECT_TRUE(audited.empty());
}

// A real worker on its own cell, its store in a temporary folder.
struct Worker {
  // Declared before the service, so the folder is removed after the service is destroyed.
  test_support::TempDir dir;
  statistics::worker::Service service;
  // The flag sets the worker's own view of the setting, which is separate from the settings store;
  // a test that wants both on has to store it there as well.
  explicit Worker(bool enabled) {
    statistics::worker::spawn({.state_dir = dir.path(),
                        .consumer_id = "desktop-test",
                        .settings = {.enabled = enabled},
                        .days = usage_db::testing::test_day},
                       service);
  }
};

TEST_F(SettingsSheetTest, TurningStatisticsOnTellsTheWorkerWhichOpensAPeriodAndAsksForTheSummary) {
  // Starts with collection off, so the first period can only come from the click.
  Worker worker(false);
  make(store::RootOrigin::Default, &worker.service);
  open();
  // There is a summary, though an empty one: the worker answered while open ran the waiting tasks.
  ASSERT_TRUE(sheet().summary);
  EXPECT_TRUE(sheet().summary->periods.empty());
  w->click("#settings-usage-stats");
  EXPECT_TRUE(store->get().usage_stats.enabled);
  EXPECT_NE(file_text(data() / "settings.json").find("\"enabled\": true"), std::string::npos);
  ASSERT_TRUE(sheet().summary);
  ASSERT_EQ(sheet().summary->periods.size(), 1u);
  // A period without an end is one still being collected.
  EXPECT_FALSE(sheet().summary->periods[0].to_ms);
  EXPECT_TRUE(fs::exists(worker.dir / "usage-stats" / "stats.sqlite"));
  EXPECT_TRUE(w->find(gui::Role::Label, "Nothing counted yet."));

  w->click("#settings-usage-stats");
  EXPECT_FALSE(store->get().usage_stats.enabled);
  // Still one period: turning collection off ends the open one and does not add another.
  ASSERT_EQ(sheet().summary->periods.size(), 1u);
  EXPECT_TRUE(sheet().summary->periods[0].to_ms);
  // One entry for each click, in the order made.
  EXPECT_EQ(audit_kinds(), (std::vector<std::string>{"usage_stats_turned_on", "usage_stats_turned_off"}));
}

TEST_F(SettingsSheetTest, DeletingAllThroughTheWorkerSaysSoAndIsAudited) {
  // The store and the worker are both set to on, so that the sheet and the worker agree from the
  // start.
  ASSERT_TRUE(store->update([](desk::settings::Settings& s) { s.usage_stats.enabled = true; }));
  Worker worker(true);
  make(store::RootOrigin::Default, &worker.service);
  open();
  w->click("#settings-usage-delete-all");
  EXPECT_TRUE(w->find(gui::Role::Label,
                      "Delete all usage statistics on this computer? This can't be undone. Connected hosts drop what "
                      "they hold for this computer too; other computers' statistics are not touched."));
  w->click("#settings-usage-delete-confirm");
  // Busy has been cleared, so the worker's answer came back and was handled before this check.
  EXPECT_FALSE(sheet().busy);
  EXPECT_EQ(name_of("settings-message"), "All usage statistics are deleted.");
  EXPECT_EQ(audit_kinds(), (std::vector<std::string>{"usage_stats_deleted"}));
  // The action row is back in the place the confirmation had taken.
  EXPECT_TRUE(shows("settings-usage-delete-all"));
}

TEST_F(SettingsSheetTest, ExportingWritesANewDatedFolderAndNamesItInTheMessage) {
  ASSERT_TRUE(store->update([](desk::settings::Settings& s) { s.usage_stats.enabled = true; }));
  Worker worker(true);
  make(store::RootOrigin::Default, &worker.service);
  open();
  test_support::TempDir out;
  // Asked for before the export, while the folder is still empty, so this is the name without a
  // suffix.
  const fs::path first = statistics::sheet::export_dir(out.path(), std::nullopt);
  // Goes in behind the folder picker, with the folder given directly and no project, which means
  // all of them.
  with([&](SettingsSheet& s, auto& cx) { s.export_into(out.path(), std::nullopt, cx); });
  ASSERT_TRUE(sheet().notice);
  // Nothing has been counted, so there are 0 rows; the five files must be written all the same.
  EXPECT_EQ(*sheet().notice, fmt::format("Exported 0 rows to {}: four CSV files and stats.json.", first.string()));
  for (const char* f : {"calls.csv", "tasks.csv", "layers.csv", "daily.csv", "stats.json"}) {
    EXPECT_TRUE(fs::exists(first / f)) << f;
  }
  EXPECT_EQ(audit_kinds(), (std::vector<std::string>{"usage_stats_exported"}));

  // The same day again: the next suffix, named in the message.
  with([&](SettingsSheet& s, auto& cx) { s.export_into(out.path(), std::nullopt, cx); });
  // The second export must not write into the first one's folder, so its name ends in "-2".
  EXPECT_EQ(*sheet().notice,
            fmt::format("Exported 0 rows to {}-2: four CSV files and stats.json.", first.string()));
  EXPECT_FALSE(sheet().busy);
}

TEST_F(SettingsSheetTest, ExportPickerCancelledChangesNothing) {
  ASSERT_TRUE(store->update([](desk::settings::Settings& s) { s.usage_stats.enabled = true; }));
  make();
  open();
  t.platform().path_answers.push_back(std::nullopt);
  with([](SettingsSheet& s, auto& cx) { s.export_stats(std::nullopt, cx); });
  // The picker was asked for once, which shows that the empty answer, and not a missing prompt, is
  // what left the sheet unchanged.
  ASSERT_EQ(t.platform().prompts.size(), 1u);
  EXPECT_EQ(t.platform().prompts[0].prompt, "Export here");
  EXPECT_FALSE(sheet().notice);
  // The sheet becomes busy only for an export that goes ahead, so a cancelled picker must leave it
  // free.
  EXPECT_FALSE(sheet().busy);
}

}  // namespace
}  // namespace korvale_desktop::workbench::settings
