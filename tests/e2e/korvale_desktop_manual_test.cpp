// The user manual from the real desktop: F1 and the palette's "Open the user
// manual" hand the first page of the guide shipped beside the program (the
// build's bin/docs) to the system's opener, here a stand-in `xdg-open` first
// on the desktop's PATH that records the address it was given.
#include "platform/text/lines.h"
// Last: it brings in Xlib.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

class Manual : public DesktopCanvas {
 protected:
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path opened() const { return dir_.path() / "xdg-open.calls"; }

  void SetUp() override {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    test_support::write_file(bin() / "xdg-open", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$*\" >> {}\n",
                                                             text::shell_quoted(opened().string())));
    fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    extra_env_.push_back("PATH=" + bin().string() + ":" + (path ? path : "/usr/bin:/bin"));
  }

  std::vector<std::string> calls() {
    std::vector<std::string> out;
    const std::string recorded = test_support::read_text(opened());
    for (std::string_view line : text::lines(recorded)) out.emplace_back(line);
    return out;
  }
};

TEST_F(Manual, F1AndThePaletteOpenTheGuidesFirstPageBesideTheProgram) {
  const fs::path index = fs::path(program()).parent_path() / "docs" / "index.html";
  ASSERT_TRUE(fs::is_regular_file(index)) << "the build lays the guide out in " << index.parent_path();
  EXPECT_NE(test_support::read_text(index).find("<title>Korvale user's guide \u00b7 Korvale</title>"),
            std::string::npos);
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const ScreenPoint empty = area_point(400, 400);
  x_->click(empty.x, empty.y);
  // A first run's terminal has the keyboard: Shift+Escape gives it back to
  // the canvas.
  x_->key(XK_Escape, {XK_Shift_L});
  x_->key(XK_F1);
  ASSERT_TRUE(test_support::wait_until([&] { return calls().size() == 1; }, 60s)) << "nothing was opened";
  const std::string address = "file://" + index.string();
  EXPECT_EQ(calls()[0], address);

  x_->key(XK_k, {XK_Control_L});
  settled();
  x_->type("help\n");
  ASSERT_TRUE(test_support::wait_until([&] { return calls().size() == 2; }, 60s)) << "the palette opened nothing";
  EXPECT_EQ(calls()[1], address);
}

}  // namespace
