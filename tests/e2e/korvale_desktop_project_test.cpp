// Adding a project in the real desktop: "Add project" at the sidebar's foot
// asks the system's folder chooser, here a stand-in `zenity` first on the
// desktop's PATH that prints the folder the test chose or, without one,
// exits 1 as a cancelled dialog does.
#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

class AddProject : public DesktopCanvas {
 protected:
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path calls() const { return dir_.path() / "zenity.calls"; }
  fs::path answer() const { return dir_.path() / "zenity.answer"; }

  void SetUp() override {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    test_support::write_file(bin() / "zenity", fmt::format(R"(#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done >> {0}
echo --- >> {0}
if [ -f {1} ]; then cat {1}; exit 0; fi
exit 1
)",
                                                            text::shell_quoted(calls().string()),
                                                            text::shell_quoted(answer().string())));
    fs::permissions(bin() / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    extra_env_.push_back("PATH=" + bin().string() + ":" + (path ? path : "/usr/bin:/bin"));
  }

  // How many times the chooser was asked.
  size_t asked() {
    const std::string text = test_support::read_text(calls());
    size_t n = 0;
    for (size_t at = 0; (at = text.find("---\n", at)) != std::string::npos; at += 4) ++n;
    return n;
  }
  // "Add project" at the sidebar's foot: under it stand the remote project
  // and attach buttons (28 high, 2 apart) and the foot's 8-pixel padding,
  // all above the status bar.
  void click_add_project() {
    const e2e::Shot s = x_->shot(window_);
    const auto [wx, wy] = x_->origin(window_);
    const int bottom = s.height - static_cast<int>(wb::kStatusBarHeight);
    x_->click(wx + 100, wy + bottom - 8 - 28 - 2 - 28 - 2 - 14);
  }
  model::registry::WorkspaceGroupDocument registry() { return model::registry::RegistryFile::load(state()).document; }
};

TEST_F(AddProject, TheChosenFolderBecomesAWorkspaceWhoseCanvasOpensAndCancelChangesNothing) {
  const fs::path api = home() / "src" / "api";
  fs::create_directories(api);
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const std::string registry_before = test_support::read_text(state() / "workspace-groups.json");

  click_add_project();
  ASSERT_TRUE(test_support::wait_until([&] { return asked() == 1; }, 60s)) << "the chooser was not asked";
  const std::string args = test_support::read_text(calls());
  EXPECT_NE(args.find("--file-selection\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--directory\n"), std::string::npos) << args;
  EXPECT_EQ(args.find("--multiple"), std::string::npos) << args;
  settled();
  EXPECT_EQ(test_support::read_text(state() / "workspace-groups.json"), registry_before) << "cancel changed the registry";
  EXPECT_EQ(registry().virtual_workspaces.size(), 1u);
  EXPECT_EQ(status_message_pixels(), 0u) << "cancel says nothing";

  test_support::write_file(answer(), api.string() + "\n");
  click_add_project();
  ASSERT_TRUE(test_support::wait_until([&] { return registry().virtual_workspaces.size() == 2; }, 60s))
      << test_support::read_text(state() / "workspace-groups.json");
  EXPECT_EQ(asked(), 2u);
  const auto added = registry().virtual_workspaces[1];
  EXPECT_EQ(added.name, "api");
  ASSERT_EQ(added.canvases.size(), 1u);
  EXPECT_EQ(added.canvases[0].id, "main");
  EXPECT_EQ(added.canvases[0].project_root, api.string());
  EXPECT_FALSE(added.canvases[0].remote_host);
  EXPECT_EQ(added.last_canvas_id, "main");

  // The new canvas is the one on show: a terminal placed now lands in its file.
  auto file = store::StateRoot{state()}.workspace_document(added.canvases[0].storage_id, "main");
  ASSERT_TRUE(file);
  const fs::path first_canvas = canvas_file_;
  canvas_file_ = *file;
  auto doc = add_terminal(60, 60);
  ASSERT_TRUE(doc) << "no node in the new canvas's file";
  EXPECT_EQ(doc->nodes.size(), 1u);
  EXPECT_EQ(doc->workspace.project_root, api.string());
  auto first = read_document(first_canvas);
  EXPECT_TRUE(!first || first->nodes.empty()) << "the node went to the first canvas";
}

}  // namespace
