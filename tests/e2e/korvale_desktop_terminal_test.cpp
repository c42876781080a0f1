// An entered terminal's find bar, paste and links, driven through the X
// server on a real login bash with a stock home: what the program printed
// is searched literally and counted, a paste reaches the program bracketed
// without the pasted text's escapes, and Ctrl+click hands only web
// addresses to the URL opener.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

class DesktopTerminal : public DesktopCanvas {
 protected:
  // The desktop's terminals run `bash -l` in a home made as a new user's
  // is, and its log says what the find bar counts.
  void SetUp() override {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::error_code ec;
    fs::copy("/etc/skel", home(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    extra_env_ = {"KORVALE_SHELL=/bin/bash", "KORVALE_LOG=debug"};
  }

  // A running terminal, entered, with the screen cleared.
  void running_terminal(std::optional<RunningTerminal>& out) {
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    ASSERT_NO_FATAL_FAILURE(add_running_terminal(60, 60, out));
    ASSERT_NO_FATAL_FAILURE(enter(out->doc, out->node));
  }

  // The last counter the find bar showed, as the desktop's log says it.
  bool counter_reads(std::string_view text) {
    return test_support::wait_until([&] { return last_counter() == text; }, 30s);
  }
  std::string last_counter() {
    std::string last;
    for (const auto& name : test_support::names_in(state() / "logs")) {
      const std::string log = test_support::read_text(state() / "logs" / name);
      constexpr std::string_view kMark = "find bar shows \"";
      for (size_t at = log.find(kMark); at != std::string::npos; at = log.find(kMark, at + 1)) {
        const size_t from = at + kMark.size();
        last = log.substr(from, log.find('"', from) - from);
      }
    }
    return last;
  }

  // A cell of the terminal's grid on the screen: text starts 8 units in.
  ScreenPoint cell(const RunningTerminal& t, int row, float column) {
    return at(t.doc, t.node.x + 8 + column * 8.4f, t.node.y + app_core::canvas::hit::kTitleBar + 8 + 18 * row + 9);
  }
};

TEST_F(DesktopTerminal, FindCountsPastNineHundredAndNinetyNineAndMatchesPatternCharactersLiterally) {
  std::optional<RunningTerminal> running;
  ASSERT_NO_FATAL_FAILURE(running_terminal(running));
  const auto& [doc, node, id] = *running;
  // 1,200 lines holding the word; the command line itself does not.
  x_->type("printf 'nee''dle %d\\n' $(seq 1200); printf 'a.b''*[c\\naXb*[c\\n'; echo fin''ished\n");
  ASSERT_TRUE(host().wait_output(id, "finished", 60s)) << host().output(id);

  // Typing waits for the bar: its field takes the text once it is drawn.
  x_->key(XK_f, {XK_Control_L, XK_Shift_L});
  settled();
  x_->type("needle");
  // The newest match lies past the count of 999; the next newer one wraps
  // round to the oldest, the first counted.
  ASSERT_TRUE(counter_reads("0 of 999+")) << last_counter();
  x_->key(XK_Return, {XK_Shift_L});
  ASSERT_TRUE(counter_reads("1 of 999+")) << last_counter();
  settled().save(fs::temp_directory_path() / "korvale_desktop_find_bar.ppm");

  // A fresh bar with a query full of pattern characters.
  x_->key(XK_Escape);
  settled();
  x_->key(XK_f, {XK_Control_L, XK_Shift_L});
  settled();
  x_->type("a.b*[c");
  ASSERT_TRUE(counter_reads("1 of 1")) << last_counter();
  x_->key(XK_Escape);
  settled();
  // The keyboard is the terminal's again.
  x_->type("echo back''again\n");
  EXPECT_TRUE(host().wait_output(id, "backagain", 60s)) << host().output(id);
}

TEST_F(DesktopTerminal, APasteIntoAProgramThatAskedForBracketedPasteCarriesNoEscapeOfItsOwn) {
  std::optional<RunningTerminal> running;
  ASSERT_NO_FATAL_FAILURE(running_terminal(running));
  const auto& [doc, node, id] = *running;
  x_->type("printf '\\e[?2004h'; echo rea''dy; cat -v\n");
  ASSERT_TRUE(host().wait_output(id, "ready", 60s)) << host().output(id);

  // The copied text tries to end the bracket early and to colour the screen.
  e2e::Child owner;
  ASSERT_TRUE(copy_elsewhere(owner, "pasted\x1b[201~\x1b[31mred\n")) << "xclip (installed by scripts/setup) is missing";
  x_->key(XK_v, {XK_Control_L});
  x_->key(XK_Return);
  // cat -v shows an ESC as ^[: only the markers' own are left.
  ASSERT_TRUE(host().wait_output(id, "^[[200~pasted[201~[31mred", 60s)) << host().output(id);
  ASSERT_TRUE(host().wait_output(id, "^[[201~", 60s)) << host().output(id);
  const std::string out = host().output(id);
  EXPECT_EQ(out.find("pasted^["), std::string::npos) << out;
  EXPECT_EQ(out.find("^[[31m"), std::string::npos) << out;
}

TEST_F(DesktopTerminal, CtrlClickOpensAnHttpsLinkOnceAndAFileLinkNever) {
  // The desktop's URL opener finds this xdg-open first, which writes down
  // what it was asked to open.
  const fs::path bin = dir_.path() / "bin";
  const fs::path opened = dir_.path() / "opened";
  fs::create_directories(bin);
  test_support::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  extra_env_.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));

  std::optional<RunningTerminal> running;
  ASSERT_NO_FATAL_FAILURE(running_terminal(running));
  const auto& [doc, node, id] = *running;
  // Two hyperlinks alone on the top rows.
  x_->type(
      "printf '\\033[2J\\033[H\\033]8;;file:///etc/passwd\\033\\\\localfile\\033]8;;\\033\\\\\\n"
      "\\033]8;;https://example.org/e2e\\033\\\\website\\033]8;;\\033\\\\\\n'\n");
  ASSERT_TRUE(host().wait_output(id, "website", 60s)) << host().output(id);
  settled();

  const ScreenPoint file_link = cell(*running, 0, 2);
  const ScreenPoint web_link = cell(*running, 1, 2);
  // Ctrl is held down before the clicks, as a hand does.
  x_->hold(XK_Control_L, true);
  settled();
  x_->click(file_link.x, file_link.y);
  x_->click(web_link.x, web_link.y);
  settled();
  x_->hold(XK_Control_L, false);
  // The stand-in's file is there before its line is: wait for the line's end.
  ASSERT_TRUE(test_support::wait_until([&] { return test_support::read_text(opened).ends_with('\n'); }, 30s))
      << "xdg-open never ran";
  settled();
  EXPECT_EQ(test_support::read_text(opened), "https://example.org/e2e\n");
}

}  // namespace
