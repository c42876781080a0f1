// Preparing a layer from a real project's layers configuration: files,
// ports, the database hook and the setup command, and the environment the
// layer's terminals get.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "layers/layers.h"
#include "layers/testing/test_repository.h"
#include "test_support/test_support.h"

namespace layers {
namespace {

namespace fs = std::filesystem;
using manifest::LayerRecord;
using testing::TestRepository;

// A repository with the given configuration and one layer that is created but not yet prepared, so
// each test calls prepare() itself. When create() fails, `layer` stays default and its id is
// empty, which some tests assert on first.
struct Prepared {
  TestRepository repo;
  // Must stay below repo: members are initialized in order, and this one reads repo.state and
  // repo.project.
  Layers layers{repo.state, "w1", "c1", repo.project};
  LayerRecord layer;

  explicit Prepared(const std::string& config) {
    repo.write(".korvale/layers.toml", config);
    repo.write(".env", "SECRET=1\n");  // untracked: only the copy brings it into the checkout
    auto made = layers.create("Shop", BranchChoice::managed());
    if (made) layer = *made;
  }
  // Asks for the manifest again, because `layer` stays as create() returned it and does not show
  // what prepare() saved. The layer must still be in the manifest.
  LayerRecord stored() const { return *layers.manifest()->layer(layer.id); }
  fs::path checkout() const { return layer.working_directory; }
};

const std::string kFull =
    "ports = [\"web\", \"api\"]\n"
    "setup = \"echo \\\"$DATABASE_URL $PORT $KORVALE_LAYER_NAME\\\" > setup-ran.txt\"\n"
    "[database]\ncreate = \"echo postgres://db-$KORVALE_LAYER\"\n";

TEST(LayerPrepare, CopiesAllocatesCreatesTheDatabaseAndRunsTheSetup) {
  Prepared p(kFull);
  ASSERT_FALSE(p.layer.id.empty());
  auto report = p.layers.prepare(p.layer.id);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_FALSE(report->problem) << *report->problem;
  EXPECT_EQ(report->copied, std::vector<std::string>{".env"});
  EXPECT_EQ(test_support::read_text(p.checkout() / ".env"), "SECRET=1\n");
  ASSERT_EQ(report->ports.size(), 2u);
  EXPECT_NE(report->ports[0].port, report->ports[1].port);
  const LayerRecord stored = p.stored();
  EXPECT_EQ(stored.ports, report->ports);
  const std::string url = "postgres://db-" + p.layer.id;
  EXPECT_EQ(stored.env, (manifest::Environment{{"DATABASE_URL", url}}));
  // The URL in this line proves that the database command ran before the setup. PORT is the first
  // configured port, here the one named web.
  EXPECT_EQ(test_support::read_text(p.checkout() / "setup-ran.txt"),
            url + " " + std::to_string(report->ports[0].port) + " Shop\n");
  EXPECT_TRUE(fs::exists(p.layers.layer_state_dir(p.layer.id) / "setup.log"));

  // A second layer's ports differ from the first's.
  auto other = p.layers.create("Other", BranchChoice::managed());
  ASSERT_TRUE(other);
  auto second = p.layers.prepare(other->id);
  ASSERT_TRUE(second) << second.error().text();
  // Compares every pair, so the second layer's web port may not equal the first layer's api port
  // either.
  for (const auto& port : second->ports) {
    for (const auto& taken : report->ports) EXPECT_NE(port.port, taken.port);
  }
}

// Whatever the umask lets through, what the layers keep in the data folder
// is its user's alone: the manifest, the setup's log and the folders made
// for them. The checkout is the project's, written by git.
TEST(LayerPrepare, WhatItKeepsInTheDataFolderIsPrivate) {
  // With 022 a file created as 0666 ends up 0644, and 0644 & 077 is 044, so the check below fails
  // unless the code asks for a private mode itself.
  test_support::ScopedUmask umask{022};
  Prepared p(kFull);
  ASSERT_FALSE(p.layer.id.empty());
  auto report = p.layers.prepare(p.layer.id);
  ASSERT_TRUE(report) << report.error().text();
  std::vector<std::string> looked_at;
  for (auto it = fs::recursive_directory_iterator(p.repo.state / "worktrees"); it != fs::recursive_directory_iterator();
       ++it) {
    // A folder that holds .git is a checkout. It is neither checked nor entered, as git gives its
    // files their modes.
    if (it->is_directory() && fs::exists(it->path() / ".git")) {
      it.disable_recursion_pending();
      continue;
    }
    looked_at.push_back(it->path().filename().string());
    EXPECT_EQ(test_support::mode_of(it->path()) & 077, 0u) << it->path();
  }
  // Without these two the loop could pass by having looked at nothing that matters.
  EXPECT_NE(std::find(looked_at.begin(), looked_at.end(), "manifest.json"), looked_at.end());
  EXPECT_NE(std::find(looked_at.begin(), looked_at.end(), "setup.log"), looked_at.end());
}

TEST(LayerPrepare, AFailedDatabaseHookSkipsTheSetupAndKeepsThePorts) {
  // The command `true` succeeds but prints nothing, and a hook that gives no value counts as
  // failed.
  Prepared p("ports = [\"web\"]\nsetup = \"touch setup-ran.txt\"\n[database]\ncreate = \"true\"\n");
  auto report = p.layers.prepare(p.layer.id);
  ASSERT_TRUE(report) << report.error().text();
  ASSERT_TRUE(report->problem);
  EXPECT_TRUE(report->problem->starts_with("the database branch was not created: ")) << *report->problem;
  EXPECT_FALSE(fs::exists(p.checkout() / "setup-ran.txt"));
  // The ports are saved although the hook failed, so the layer's terminals still get them.
  EXPECT_EQ(p.stored().ports, report->ports);
  EXPECT_EQ(report->ports.size(), 1u);
}

TEST(LayerPrepare, ASetupPastTheLayersLimitIsCutWithTheDaemonItStarted) {
  // The daemon leaves the setup's session and group; its mark is written
  // beside the checkout, its environment carries the layer.
  Prepared p(
      "setup = '''setsid sh -c 'echo started > \"$0\"; exec sleep 1000' ../daemon-started & sleep 1000'''\n");
  // Long enough for the daemon to write its mark, and far short of the 1000 seconds that both
  // sleeps would take.
  p.layers.setup_limit = std::chrono::milliseconds(1500);
  auto report = p.layers.prepare(p.layer.id);
  ASSERT_TRUE(report) << report.error().text();
  ASSERT_TRUE(report->problem);
  // The message counts whole minutes, and 1500 milliseconds make 0 of them.
  EXPECT_TRUE(report->problem->ends_with("` took longer than 0 minutes")) << *report->problem;
  // Proves that the daemon did start; otherwise the search below would find nothing left and pass
  // for the wrong reason.
  EXPECT_FALSE(test_support::read_text(p.checkout().parent_path() / "daemon-started").empty());
  const std::string mark = "KORVALE_LAYER=" + p.layer.id;
  std::vector<std::string> left;
  // A killed process can linger in /proc for a moment, so the search repeats until a round finds
  // none. `left` is emptied each round and so names only the processes of the last one if the wait
  // fails.
  EXPECT_TRUE(test_support::wait_until([&] {
    left.clear();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string pid = entry.path().filename().string();
      // Only the folders named by digits alone are processes.
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = test_support::read_file(entry.path() / "stat").value_or("");
      // The command name stands in parentheses and may itself hold a ')', so the last one is the
      // end of it. The state letter follows after a space: in "12 (sh) Z 1" the parenthesis is at
      // 6 and the Z at 8. A zombie has already ended and only waits for its parent, so it does not
      // count.
      const size_t paren = stat.rfind(')');
      if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z') continue;
      const std::string env = test_support::read_file(entry.path() / "environ").value_or("");
      // Entries in environ end with a NUL byte, and matching it keeps the id abc from matching
      // abcd. The first entry has no NUL before it, hence the separate test.
      if (env.starts_with(mark + '\0') || env.find('\0' + mark + '\0') != std::string::npos) left.push_back(pid);
    }
    return left.empty();
  })) << left.size() << " left, the first " << (left.empty() ? "" : left[0]);
}

TEST(LayerPrepare, UntrustedCommandsAreNotRun) {
  Prepared p(kFull);
  auto report = p.layers.prepare(p.layer.id, false);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_EQ(report->problem, "the project's setup commands were not run: they are not trusted yet");
  EXPECT_FALSE(fs::exists(p.checkout() / "setup-ran.txt"));
  EXPECT_TRUE(p.stored().env.empty());
  // Ports and copied files run no command of the project, so they are prepared without trust too.
  EXPECT_EQ(p.stored().ports.size(), 2u);
  EXPECT_EQ(report->copied, std::vector<std::string>{".env"});
}

TEST(LayerPrepare, AnInvalidConfigurationIsTheError) {
  Prepared p("ports = 3\n");
  auto report = p.layers.prepare(p.layer.id);
  // Unlike a failed command, which is a problem inside a report, an unusable configuration leaves
  // no report at all.
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().text().starts_with(".korvale/layers.toml is invalid: ")) << report.error().text();
}

TEST(LayerTerminalEnv, OrderAndTheBranchOnlyWhenThereIsOne) {
  LayerRecord record;
  record.id = "abc";
  record.display_name = "Shop";
  record.source_branch_name = "korvale/shop-abc";
  record.ports = {{"web", 41010}};
  // The first name repeats one that terminal_env() adds itself. Both pairs must stay, with the
  // record's own coming later.
  record.env = {{"KORVALE_LAYER_NAME", "again"}, {"DATABASE_URL", "x"}};
  EXPECT_EQ(record.terminal_env(), (manifest::Environment{{"KORVALE_LAYER", "abc"},
                                                          {"PORT", "41010"},
                                                          {"KORVALE_PORT_WEB", "41010"},
                                                          {"KORVALE_LAYER_NAME", "Shop"},
                                                          {"KORVALE_LAYER_BRANCH", "korvale/shop-abc"},
                                                          {"KORVALE_LAYER_NAME", "again"},
                                                          {"DATABASE_URL", "x"}}));
  // Without ports, PORT has to go as well as the KORVALE_PORT_ names.
  record.source_branch_name.reset();
  record.ports.clear();
  record.env.clear();
  EXPECT_EQ(record.terminal_env(), (manifest::Environment{{"KORVALE_LAYER", "abc"}, {"KORVALE_LAYER_NAME", "Shop"}}));
}

}  // namespace
}  // namespace layers
