// Files handed to the canvas of the real desktop from outside, as a user
// hands them: dropped from a file manager (the X drag-and-drop protocol,
// spoken by the test's own source window) onto the empty canvas and onto a
// terminal, and copied files or a picture pasted with Ctrl+V on the canvas
// (the clipboard held by xclip). Each lands in the project's
// ".korvale/files" and becomes a card at the point, or has its stored path
// typed into the terminal.
#include "desktop_canvas.h"
#include "x_drop.h"

namespace {

using namespace desktop_e2e;

// An 8 × 8 red PNG.
const std::vector<unsigned char> kPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4b, 0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0x80, 0x15, 0x31, 0x0c, 0x2d, 0x09, 0x00, 0x28, 0xff, 0x3f,
    0xc1, 0xce, 0x77, 0xc8, 0x4f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class Drops : public DesktopCanvas {
 protected:
  // The desktop on a canvas with a project folder and one running terminal
  // at the area's top-left; the canvas file as it then is.
  void start_on_project() {
    fs::create_directories(project());
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    auto doc = add_terminal(60, 60);
    ASSERT_TRUE(doc) << "no terminal was added";
    stop_desktop();
    doc->workspace.project_root = project().string();
    test_support::write_file(canvas_file_, json::write(*doc));
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    doc_ = *document();
    ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(doc_.nodes[0].id)); }, 120s));
  }
  fs::path project() const { return home() / "project"; }
  fs::path shared() const { return project() / ".korvale" / "files"; }

  // The canvas point under a point of the canvas area.
  app_core::Point canvas_at(ScreenPoint p) { return camera(doc_).to_canvas({float(p.x), float(p.y)}); }

  // The cards of the canvas file, by their project path.
  std::map<std::string, model::StoredNode> cards() {
    std::map<std::string, model::StoredNode> out;
    if (auto doc = document()) {
      for (const auto& n : doc->nodes) {
        if (n.kind == model::NodeKind::ProjectFile && n.project_file_path) out[*n.project_file_path] = n;
      }
    }
    return out;
  }

  // Puts `bytes` on the clipboard as `type` alone, as a program that
  // copied them holds it; `owner` keeps it there.
  bool hold_clipboard(e2e::Child& owner, const std::string& type, const std::string& bytes) {
    auto xclip = e2e::which("xclip");
    if (!xclip) return false;
    const fs::path file = dir_.path() / "clipboard";
    test_support::write_file(file, bytes);
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool started = owner.start({*xclip, "-selection", "clipboard", "-quiet", "-t", type, "-i", file.string()},
                                     {"DISPLAY=" + display_}, devnull, devnull);
    ::close(devnull);
    return started && test_support::wait_until([&] { return x_->clipboard_held(); }, 30s);
  }

  model::workspace::WorkspaceDocument doc_;
};

TEST_F(Drops, FilesDroppedOnTheCanvasBecomeCardsAndOnATerminalHaveTheirPathsTyped) {
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  const fs::path picture = dir_.path() / "red dot.png";
  test_support::write_file(picture, std::string(kPng.begin(), kPng.end()));
  const fs::path notes = dir_.path() / "notes.txt";
  test_support::write_file(notes, "hello from outside\n");

  // On the empty canvas right of the terminal: the files are kept in the
  // project and two cards stand side by side from the drop point (each put
  // on the canvas's 24-unit grid).
  const ScreenPoint drop = area_point(880, 200);
  const app_core::Point point = canvas_at(drop);
  x_->move(drop.x, drop.y);
  ASSERT_TRUE(e2e::drop_files(display_, window_, drop.x, drop.y, {picture.string(), notes.string()}))
      << "the window did not take the drop";
  ASSERT_TRUE(test_support::wait_until([&] { return cards().size() == 2; }, 60s)) << "no cards for the drop";
  auto made = cards();
  ASSERT_TRUE(made.contains(".korvale/files/red dot.png") && made.contains(".korvale/files/notes.txt"));
  const auto& first = made.at(".korvale/files/red dot.png");
  const auto& second = made.at(".korvale/files/notes.txt");
  EXPECT_NEAR(first.x, point.x - 216, 12.01);
  EXPECT_NEAR(first.y, point.y - 24, 12.01);
  EXPECT_FLOAT_EQ(first.width, 432);
  EXPECT_FLOAT_EQ(second.x, first.x + 432 + 24);
  EXPECT_FLOAT_EQ(second.y, first.y);
  EXPECT_EQ(test_support::read_text(shared() / "notes.txt"), "hello from outside\n");
  EXPECT_EQ(test_support::read_text(shared() / "red dot.png"), std::string(kPng.begin(), kPng.end()));
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "drop-cards.ppm");

  // On the terminal: its shell gets the stored path typed, quoted for its
  // space, and no Enter.
  const auto& term = doc_.nodes[0];
  const auto id = host_terminal(peer(term.id))->terminal_id;
  auto attached = host().terminal(hw::terminal::op::Attach{id, std::nullopt});
  ASSERT_TRUE(attached && std::holds_alternative<hw::terminal::result::Attached>(*attached));
  const ScreenPoint on = at(doc_, term.x + term.width / 2, term.y + term.height / 2);
  x_->move(on.x, on.y);
  ASSERT_TRUE(e2e::drop_files(display_, window_, on.x, on.y, {picture.string()}));
  const std::string typed = "\"" + (shared() / "red dot.png").string() + "\" ";
  EXPECT_TRUE(host().wait_output(id, typed, 60s)) << host().output(id);
  EXPECT_EQ(cards().size(), 2u) << "a drop on a terminal adds no card";
}

TEST_F(Drops, CopiedFilesAndAPicturePastedOnTheCanvasBecomeCardsUnderThePointer) {
  ASSERT_NO_FATAL_FAILURE(start_on_project());
  const fs::path notes = dir_.path() / "copied notes.txt";
  test_support::write_file(notes, "copied in a file manager\n");

  // The canvas takes the keyboard with a press on its empty part; the
  // pointer stays there.
  const ScreenPoint spot = area_point(880, 200);
  x_->click(spot.x, spot.y);
  settled();
  e2e::Child files;
  ASSERT_TRUE(hold_clipboard(files, "text/uri-list", "file://" + notes.string() + "\r\n"));
  x_->key(XK_v, {XK_Control_L});
  ASSERT_TRUE(test_support::wait_until([&] { return cards().contains(".korvale/files/copied notes.txt"); }, 60s))
      << "no card for the pasted file";
  const app_core::Point point = canvas_at(spot);
  EXPECT_NEAR(cards().at(".korvale/files/copied notes.txt").x, point.x - 216, 12.01);
  EXPECT_NEAR(cards().at(".korvale/files/copied notes.txt").y, point.y - 24, 12.01);
  EXPECT_EQ(test_support::read_text(shared() / "copied notes.txt"), "copied in a file manager\n");

  // A picture copied from a screenshot tool: kept as a screenshot file.
  const ScreenPoint lower = area_point(880, 560);
  x_->click(lower.x, lower.y);
  settled();
  // The files' owner lets go first, so the paste cannot read its files.
  files.stop();
  ASSERT_TRUE(test_support::wait_until([&] { return !x_->clipboard_held(); }, 30s));
  e2e::Child picture;
  ASSERT_TRUE(hold_clipboard(picture, "image/png", std::string(kPng.begin(), kPng.end())));
  x_->key(XK_v, {XK_Control_L});
  std::optional<model::StoredNode> shot;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        for (const auto& [path, card] : cards()) {
          if (path.starts_with(".korvale/files/screenshot-") && path.ends_with(".png")) shot = card;
        }
        return shot.has_value();
      },
      60s))
      << "no card for the pasted picture";
  EXPECT_NEAR(shot->x, canvas_at(lower).x - 216, 12.01);
  const std::string name = shot->project_file_path->substr(std::string(".korvale/files/").size());
  EXPECT_EQ(test_support::read_text(shared() / name), std::string(kPng.begin(), kPng.end()));
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "paste-cards.ppm");
}

}  // namespace
