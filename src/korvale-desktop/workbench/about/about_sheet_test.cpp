// The about sheet in a headless window: the facts, the note about a
// service of another build, Copy and the update notice.
#include "korvale-desktop/workbench/about/about_sheet.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "build_info/build_info.h"
#include "korvale-desktop/workbench/about/rows.h"
#include "platform/gui/testing/element_dump.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/fonts.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"

namespace korvale_desktop::workbench::about {
namespace {

using gui::testing::TestApp;
using gui::testing::TestWindow;

// A root view whose only child is the sheet, much as a window would carry it. The sheet is created
// closed, so each test begins with nothing of it drawn.
struct Host {
  explicit Host(gui::Cx<Host>& cx) : sheet(cx.create<AboutSheet>(ui_tokens::Palette::dark())) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) { return gui::block().id("host").size_full().child(gui::view(sheet)); }
  gui::Handle<AboutSheet> sheet;
};

class AboutSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_kit::icon::Assets::install(t.app());
    // Binds the keys for the context name the card sets as its key_context; the two have to agree.
    ui_kit::primitives::bind_keys(t.app(), "AboutSheet");
    host = t.app().create<Host>();
    w.emplace(t.open_window({1000, 900}, [h = host](gui::Window&, gui::App&) { return gui::AnyView(h); }));
  }
  // Runs the queues after the update, so the new frame is drawn before a test reads it.
  void open(std::optional<std::string> build) {
    sheet().update(t.app(), [&](AboutSheet& s, auto& cx) { s.open(build, cx); });
    t.run_until_parked();
  }
  gui::Handle<AboutSheet> sheet() { return host.read(t.app()).sheet; }
  // Lists the drawn about elements as "id role: text". The text is the accessible value where
  // there is one and the name otherwise: a row gives "about-row3 label: Background service: not
  // connected", a button "about-close button: Close".
  std::vector<std::string> outline() {
    std::vector<std::string> out;
    for (const auto& n : gui::testing::find_all(w->window(), "about")) {
      out.push_back(fmt::format("{} {}: {}", n.id, gui::role_name(n.role), n.access.value.value_or(n.name)));
    }
    return out;
  }
  // The whole outline in drawing order, so an element that is missing, added or moved fails the
  // comparison. It has no entry for the message line and therefore fits only a sheet without a
  // message.
  std::vector<std::string> expected(const std::string& service, bool note) {
    // The system row depends on the architecture of the build, so its text is taken from rows() at
    // index 4, its last entry. The other values are put together here from build_info, which
    // checks the wording of rows() too.
    std::vector<std::string> out = {
        "about-sheet dialog: About Korvale",
        "about-title heading: About Korvale",
        fmt::format("about-row0 label: Version: {}", build_info::version()),
        fmt::format("about-row1 label: Commit: {} ({})", build_info::commit(), build_info::commit_date()),
        fmt::format("about-row2 label: Built: {} UTC", build_info::build_time()),
        fmt::format("about-row3 label: Background service: {}", service),
        fmt::format("about-row4 label: System: {}", rows(std::nullopt)[4].second),
        fmt::format("about-fonts label: {}", fonts_text(ui_kit::BUNDLED.load())),
    };
    // The note stands between the fonts line and the buttons, so it has to be added before them.
    if (note) out.emplace_back("about-service-note status: The background service runs another build");
    for (const char* button : {"about-check-updates button: Check for updates", "about-copy button: Copy",
                               "about-close button: Close"}) {
      out.emplace_back(button);
    }
    return out;
  }

  // The app is declared first and so destroyed last, after the window and the host handle that
  // belong to it.
  TestApp t;
  gui::Handle<Host> host;
  std::optional<TestWindow> w;
};

// The fonts line speaks of the fonts the build carries: the bundled ones
// with their licence file, which the build then lays out beside the app;
// else the system's, with no file named that is not there.
TEST(AboutFonts, TheLineNamesOnlyWhatTheBuildShips) {
  EXPECT_EQ(fonts_text(true),
            "Type set in IBM Plex and Archivo, used under the SIL Open Font License 1.1. The licence is in "
            "fonts/OFL.txt beside the app.");
  EXPECT_EQ(fonts_text(false), "Type set in this computer's own fonts: this build carries none of its own.");
  EXPECT_EQ(fonts_text(false).find("OFL.txt"), std::string_view::npos);
  // Both sides are true in a build without fonts and both false in one with them. Fonts without
  // the licence file, or the file without fonts, make them differ.
  EXPECT_EQ(ui_kit::bundled_fonts()[0].empty(),
            !std::filesystem::exists(std::filesystem::path(KORVALED_PROGRAM).parent_path() / "fonts" / "OFL.txt"))
      << "a build with the fonts lays their licence out beside the programs";
}

TEST_F(AboutSheetTest, SameBuildShowsNoNoteAndAnotherBuildDoes) {
  // A closed sheet renders an empty block, so nothing is found before the first open.
  EXPECT_EQ(outline(), std::vector<std::string>{});
  // describe() is the very text service_differs compares with, so this is the one build text that
  // brings no note.
  open(build_info::describe());
  EXPECT_EQ(outline(), expected(build_info::describe(), false));
  EXPECT_EQ(w->find("#about-sheet")->bounds.size.width, 520);
  // The sheet is still open here: opening it again replaces the service build in place.
  open("0.0.1 (0123456789)");
  EXPECT_EQ(outline(), expected("0.0.1 (0123456789)", true));
  // An empty build text is another build too.
  open("");
  EXPECT_EQ(outline(), expected("", true));
}

TEST_F(AboutSheetTest, NotConnectedIsCopiedAsShown) {
  open(std::nullopt);
  EXPECT_EQ(outline(), expected("not connected", false));
  sheet().update(t.app(), [](AboutSheet& s, auto& cx) { s.notice("Checking for updates…", cx); });
  t.run_until_parked();
  EXPECT_EQ(w->find("#about-message")->name, "Checking for updates…");
  w->click("#about-copy");
  // The same line now holds the new text; the notice is not kept beside it.
  EXPECT_EQ(w->find("#about-message")->name, "Copied.");
  // The rows come in the order shown, each ended by a line feed, the last one included. The notice
  // that was on the sheet is not copied.
  EXPECT_EQ(t.platform().read_clipboard()->text,
            fmt::format("Korvale\nVersion: {}\nCommit: {} ({})\nBuilt: {} UTC\nBackground service: not connected\n"
                        "System: {}\n",
                        build_info::version(), build_info::commit(), build_info::commit_date(),
                        build_info::build_time(), rows(std::nullopt)[4].second));
  // Escape closes; opening again clears the message.
  w->key("escape");
  // The sheet is still drawn while it leaves, so the test clock has to move past the motion before
  // the outline is empty.
  t.advance(std::chrono::milliseconds(200));
  t.run_until_parked();
  EXPECT_EQ(outline(), std::vector<std::string>{});
  // The message line still held "Copied." when the sheet closed; open is what clears it.
  open(std::nullopt);
  EXPECT_FALSE(w->find("#about-message"));
}

}  // namespace
}  // namespace korvale_desktop::workbench::about
