// A workbench whose sidebar holds one project: a real git repository with
// one commit (made with a fixed identity), its canvas shown; layer actions
// run through the workbench as the canvas would raise them.
//
//   testing::LayerRig rig;
//   rig.act(la::Create{"Fix login", ""});
//   EXPECT_EQ(rig.notice(), std::nullopt);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host_client/testing/local_service.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/workbench.h"
#include "layers/git.h"
#include "test_support/test_support.h"

namespace korvale_desktop::testing {

// A repository with one commit, its identity in the local configuration
// (so that the user's own git, which commits read, has one too).
inline void make_repository(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  test_support::write_file(folder / "README", "hello\n");
  const layers::git::Git git(folder);
  ASSERT_TRUE(git.run({"init", "-q", "-b", "main"}));
  ASSERT_TRUE(git.run({"config", "user.name", "Tester"}));
  ASSERT_TRUE(git.run({"config", "user.email", "t@example.invalid"}));
  ASSERT_TRUE(git.run({"add", "README"}));
  ASSERT_TRUE(git.run({"commit", "-q", "-m", "first"}));
}

inline std::string git_out(const std::filesystem::path& folder, std::vector<std::string> args) {
  auto out = layers::git::Git(folder).run(args);
  return out ? *out : "";
}

struct LayerRig : WorkbenchRig {
  std::filesystem::path project = dir / "app";
  // The service of the state folder, when the hub has one; it ends after
  // the hub stopped, so nothing starts it again.
  std::optional<host_client::testing::LocalServiceFixture> service;
  explicit LayerRig(std::optional<std::filesystem::path> daemon = std::nullopt, bool repository = true,
                    std::optional<std::chrono::milliseconds> setup_limit = std::nullopt) {
    if (daemon) service.emplace(dir.path());
    if (repository) make_repository(project);
    std::filesystem::create_directories(project);
    open({.daemon = daemon, .setup_limit = setup_limit});
    with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.projects().add_project_folder(project.string(), cx); });
  }
  ~LayerRig() {
    if (window) wb.update(t.app(), [](Workbench& w, gui::Cx<Workbench>&) { w.hub().stop(); });
  }
  void act(canvas::surface::LayerAction action) {
    with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.layer_actions().layer_action(action, cx); });
    t.run_until_parked();
  }
  std::shared_ptr<canvas::CanvasView> view() { return bench().canvas_view(); }
  std::optional<std::string> notice() { return view() ? view()->notice().text() : std::nullopt; }
  layers::Layers handle() { return *bench().open_layers(); }
  std::vector<std::pair<std::string, bool>> chips() {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& chip : view()->layers().chips()) out.emplace_back(chip.name, chip.active);
    return out;
  }
};

}  // namespace korvale_desktop::testing
