// The file-node operations against a real host service: a korvaled of this
// build on a data folder of its own, serving a git repository that it is
// allowed to reach, through a real hub.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/testing/git_test_repo.h"
#include "host_client/testing/local_service.h"
#include "korvale-desktop/canvas/file_nodes/answer.h"
#include "korvale-desktop/canvas/file_nodes/loads/loads.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas::file_nodes {
namespace {

using namespace std::chrono_literals;

// The build supplies this path as a macro, and the hub below takes it as its `daemon_path`.
const std::filesystem::path kProgram = KORVALED_PROGRAM;

// The steps share one repository and run in order: the revision read early on becomes the outdated
// one in the write conflict, and the stage is undone before that conflict.
TEST(FileNodesOnHost, ListReadDiffStageAndAWriteConflictThroughTheRealService) {
  files::testing::GitRepo repo;
  repo.init();
  repo.write("src/main.c", "int main;\r\n");
  repo.write("README", "read me\n");
  repo.commit_all();
  // After the commit one tracked file differs and one file is new, which gives the Modified and
  // Untracked badges checked below. README stays as committed and has no badge.
  repo.write("src/main.c", "int main(void);\r\n");
  repo.write("pic.bin", std::string(2000, 'b'));
  // The same resolved path serves as the allowed root and as the source's folder, so a symbolic
  // link in the temporary path cannot make the two differ.
  const std::string root = std::filesystem::canonical(repo.path()).string();
  // Set before the service and the hub are made, because a process takes its environment when it
  // starts.
  test_support::ScopedEnv roots("KORVALE_SERVER_RUNNABLE_ROOTS", root);

  test_support::TempDir temp;
  host_client::testing::LocalServiceFixture service{temp / "service"};
  testing::StartedHub hub(service.data_dir(), "desk-files", machines::terminal_hub::HubConfig{.daemon_path = kProgram});
  ASSERT_TRUE(test_support::wait_until([&] { return hub->state().connected(); }, 60s));
  const Source source = Host{root, hub.hub};

  const auto top = list(source, "");
  ASSERT_TRUE(top) << top.error().text();
  // Folders come first, then files by name without regard to case: in byte order README would
  // stand before pic.bin.
  EXPECT_EQ(top->entries, (std::vector<files::Entry>{
                              {"src", "src", true}, {"pic.bin", "pic.bin", false}, {"README", "README", false}}));
  EXPECT_EQ(list(source, "nowhere").error().text(), "nowhere does not exist");
  EXPECT_EQ(badges(source), (files::BadgeMap{{"pic.bin", files::Badge::Untracked},
                                             {"src", files::Badge::Modified},
                                             {"src/main.c", files::Badge::Modified}}));

  const auto text = read_text(source, "src/main.c");
  ASSERT_TRUE(text) << text.error().text();
  // The "\r\n" has to come back untouched, since the revision is compared with that of the same
  // bytes.
  EXPECT_EQ(*text, (files::TextFile{"int main(void);\r\n", files::revision("int main(void);\r\n")}));
  const auto unstaged = load_text(source, "src/main.c", 1);
  ASSERT_TRUE(unstaged.diff) << unstaged.error.value_or("");
  EXPECT_NE(unstaged.diff->find("+int main(void);"), std::string::npos) << *unstaged.diff;
  EXPECT_EQ(unstaged.badge, files::Badge::Modified);

  const auto piece = read_piece(source, "pic.bin", 0, std::nullopt, kPictureLimit);
  ASSERT_TRUE(piece) << piece.error().text();
  EXPECT_EQ(piece->data, std::string(2000, 'b'));
  EXPECT_EQ(piece->size, 2000u);
  // The revision from the piece just read is passed as the known one, so the load ends at the
  // comparison.
  const auto same = load_media(source, "pic.bin", MediaKind::Binary, piece->revision);
  EXPECT_TRUE(same.unchanged);

  // Stage, then the staged view shows the change.
  ASSERT_TRUE(stage(source, "src/main.c", true));
  const auto staged = load_text(source, "src/main.c", 2);
  ASSERT_TRUE(staged.diff);
  EXPECT_NE(staged.diff->find("+int main(void);"), std::string::npos);
  ASSERT_TRUE(stage(source, "src/main.c", false));
  // With nothing staged the diff is present but empty, which is different from a load that failed
  // and has no diff.
  EXPECT_EQ(*load_text(source, "src/main.c", 2).diff, "");

  // A write against an older revision is refused and the file kept.
  repo.write("src/main.c", "changed elsewhere\n");
  // The expected revision belongs to "int main(void);\r\n", while the disk now holds "changed
  // elsewhere\n".
  EXPECT_EQ(save_file(source, "src/main.c", "mine\n", text->revision).error().text(), changed_on_disk("src/main.c"));
  EXPECT_EQ(test_support::read_text(repo / "src/main.c"), "changed elsewhere\n");
  const auto written = save_file(source, "src/main.c", "mine\n", files::revision("changed elsewhere\n"));
  ASSERT_TRUE(written) << written.error().text();
  EXPECT_EQ(test_support::read_text(repo / "src/main.c"), "mine\n");

  // A folder the host does not allow is refused with its own sentence.
  const Source outside = Host{"/", hub.hub};
  EXPECT_FALSE(list(outside, ""));
}

}  // namespace
}  // namespace korvale_desktop::canvas::file_nodes
