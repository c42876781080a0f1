// The folder browser against a real korvaled on a temporary state folder:
// the sheet walks the host's folders through the workbench's hub over the
// host wire, and a folder the host cannot list shows its refusal.
#include <gtest/gtest.h>

#include "host_client/testing/local_service.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/workbench.h"
#include "test_support/test_support.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct HostRig : testing::WorkbenchRig {
  fs::path projects = dir / "projects";
  std::optional<test_support::ScopedEnv> roots;
  std::optional<host_client::testing::LocalServiceFixture> service;

  HostRig() {
    for (const char* folder : {"api/src", "web", ".cache"}) fs::create_directories(projects / folder);
    test_support::write_file(projects / "notes.txt", "a file, not listed");
    projects = fs::canonical(projects);
    // The service allows only this folder, and starts its listings there.
    roots.emplace("KORVALE_SERVER_RUNNABLE_ROOTS", projects.string());
    service.emplace(dir.path());
    open({.daemon = fs::path(KORVALED_PROGRAM)});
  }
  // The hub's worker ends before the service does, so nothing starts it
  // again.
  ~HostRig() {
    wb.update(t.app(), [](Workbench& w, gui::Cx<Workbench>&) { w.hub().stop(); });
    service->end_service();
  }
  bool connected() {
    return test_support::wait_until(
        [&] {
          pump();
          bool up = false;
          wb.update(t.app(), [&](Workbench& w, gui::Cx<Workbench>&) { up = w.hub().state().connected(); });
          return up;
        },
        90s);
  }
  std::string name(std::string_view selector) {
    auto node = window->find(selector);
    return node ? node->name : std::string("(none)");
  }
};

TEST(FolderBrowserHost, WalksTheHostsFoldersOverTheHostWire) {
  HostRig rig;
  ASSERT_TRUE(rig.connected()) << "the hub did not connect to korvaled";
  rig.with([](Workbench& w, gui::Cx<Workbench>& cx) {
    w.projects().begin_browse(app_core::registry_ops::RemoteSpec{.host = "wsl:Here"}, w.hub(), cx);
  });
  auto& w = *rig.window;
  ASSERT_TRUE(rig.bench().projects().browse());
  ASSERT_TRUE(rig.bench().projects().browse()->listing) << rig.bench().projects().browse()->error.value_or("no answer");
  EXPECT_EQ(rig.bench().projects().browse()->listing->directory, rig.projects.string());
  EXPECT_EQ(rig.name("#browse-sheet"), "Choose a folder on Here");
  // Folders only, hidden ones last; the allowed folder's parent is not offered.
  EXPECT_EQ(rig.name("#browse-entry-0"), "Folder api");
  EXPECT_EQ(rig.name("#browse-entry-1"), "Folder web");
  EXPECT_EQ(rig.name("#browse-entry-2"), "Folder .cache");
  EXPECT_FALSE(w.find("#browse-entry-3"));
  EXPECT_FALSE(w.find("#browse-up"));
  EXPECT_EQ(rig.name("#browse-open"), "Open projects (Enter)");

  w.click("#browse-entry-0");
  ASSERT_TRUE(rig.bench().projects().browse()->listing);
  EXPECT_EQ(rig.bench().projects().browse()->listing->directory, (rig.projects / "api").string());
  EXPECT_EQ(rig.name("#browse-up"), "Up one folder");
  EXPECT_EQ(rig.name("#browse-entry-0"), "Folder src");
  EXPECT_EQ(rig.name("#browse-open"), "Open api (Enter)");

  w.click("#browse-up");
  EXPECT_EQ(rig.bench().projects().browse()->listing->directory, rig.projects.string());

  // A folder gone since it was listed: the host's refusal, the listing kept.
  fs::remove_all(rig.projects / "web");
  w.click("#browse-entry-1");
  ASSERT_TRUE(rig.bench().projects().browse()->error);
  EXPECT_NE(rig.bench().projects().browse()->error->find("web"), std::string::npos) << *rig.bench().projects().browse()->error;
  EXPECT_EQ(rig.name("#browse-status"), *rig.bench().projects().browse()->error);
  EXPECT_EQ(rig.name("#browse-entry-1"), "Folder web");
  ASSERT_TRUE(w.find("#browse-retry"));
  w.click("#browse-retry");
  EXPECT_FALSE(rig.bench().projects().browse()->error);
  EXPECT_EQ(rig.name("#browse-entry-1"), "Folder .cache");

  w.click("#browse-entry-0");
  w.key("enter");
  EXPECT_FALSE(rig.bench().projects().browse());
  const auto& workspaces = rig.bench().registry().virtual_workspaces;
  ASSERT_EQ(workspaces.size(), 2u);
  EXPECT_EQ(workspaces[1].name, "api on Here");
  EXPECT_EQ(workspaces[1].canvases[0].project_root, (rig.projects / "api").string());
  EXPECT_EQ(workspaces[1].canvases[0].remote_host, "wsl:Here");
}

}  // namespace
}  // namespace korvale_desktop::workbench
