// The user manual from the real desktop: F1 and the palette's "Open the user
// manual" hand the first page of the guide shipped beside the program (the
// build's bin/docs) to the system's opener, here a stand-in `xdg-open` first
// on the desktop's PATH that records the address it was given; when the
// browser behind it will not start (as Chromium will not for root), the
// canvas says why in its words, and the log keeps it.
#include "platform/text/lines.h"
// Last: it brings in Xlib.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

class Manual : public DesktopCanvas {
 protected:
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path opened() const { return dir_.path() / "xdg-open.calls"; }

  // What the stand-in does after it recorded the address.
  std::string then_ = "exit 0\n";

  void SetUp() override {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    write_opener();
    const char* path = std::getenv("PATH");
    extra_env_.push_back("PATH=" + bin().string() + ":" + (path ? path : "/usr/bin:/bin"));
  }
  void write_opener() {
    test_support::write_file(bin() / "xdg-open", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$*\" >> {}\n{}",
                                                             text::shell_quoted(opened().string()), then_));
    fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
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

TEST_F(Manual, F1WithABrowserThatWillNotStartSaysWhyInItsWords) {
  // As the system's opener says it when the browser it runs refuses root.
  then_ =
      "echo '/usr/bin/chromium: 9: [: 25270337536: unexpected operator' >&2\n"
      "echo '[3617:3617:0103/032305.978292:ERROR:content/browser/zygote_host/zygote_host_impl_linux.cc:103] "
      "Running as root without --no-sandbox is not supported. See https://crbug.com/638180.' >&2\n"
      "exit 4\n";
  write_opener();
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const ScreenPoint empty = area_point(400, 400);
  x_->click(empty.x, empty.y);
  x_->key(XK_Escape, {XK_Shift_L});
  const e2e::Shot before = settled();
  x_->key(XK_F1);
  ASSERT_TRUE(test_support::wait_until([&] { return calls().size() == 1; }, 60s)) << "nothing was opened";
  const std::string why = "Running as root without --no-sandbox is not supported. See https://crbug.com/638180.";
  EXPECT_TRUE(test_support::wait_until([&] { return logged(why); }, 60s)) << "the log says nothing";
  EXPECT_TRUE(logged("user manual not opened"));
  // The canvas's notice says it.
  EXPECT_TRUE(test_support::wait_until([&] { return changed(before, x_->shot(window_)).has_value(); }, 30s))
      << "nothing was said on screen";
  settled().save(fs::temp_directory_path() / "korvale_desktop_manual_not_opened.ppm");
}

}  // namespace
