// The background loads on real project folders and git repositories, and
// the rules the loading pass and clicks share (due times, collapsing,
// click geometry, picture sizes).
#include "korvale-desktop/canvas/file_nodes/loads/loads.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <filesystem>

#include "files/testing/git_test_repo.h"
#include "korvale-desktop/canvas/file_nodes/answer.h"
#include "korvale-desktop/canvas/file_nodes/click_geometry.h"
#include "korvale-desktop/canvas/file_nodes/loads/picture.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas::file_nodes {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

// A PNG of one colour (red 0x11, green 0x22, blue 0x33, opaque).
std::string png(int width, int height) {
  // Three bytes a pixel with no padding between rows, which is why the stride passed below is
  // `width * 3`. The cast makes the product a size_t from its first factor on.
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = 0x11;
    rgb[i + 1] = 0x22;
    rgb[i + 2] = 0x33;
  }
  std::string out;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        // Appends, so the result is right however many pieces the writer delivers.
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
      },
      &out, width, height, 3, rgb.data(), width * 3);
  return out;
}

TEST(FileNodesLoads, ANodeIsDueOnlyMoreThanFiveSecondsAfterItsLoad) {
  const auto now = Clock::now();
  struct Case {
    std::optional<Clock::time_point> loaded;
    bool due;
  };
  // The limit itself is still fresh: 5000 ms is not due and 5001 ms is.
  const std::vector<Case> cases = {
      {std::nullopt, true},
      {now, false},
      {now - 5000ms, false},
      {now - 5001ms, true},
      {now + 60s, false},  // a clock that went back counts as no time passed
  };
  for (const auto& c : cases) {
    // The age is printed in clock ticks, with -1 standing for a node never loaded.
    EXPECT_EQ(due(c.loaded, now), c.due) << (c.loaded ? (now - *c.loaded).count() : -1);
  }
}

TEST(FileNodesLoads, CollapsingAFolderTakesItsDescendantsAndNoNamesakes) {
  // "srcdocs" shares the letters of "src" but not the slash, and "src/lib/deep" lies below both
  // "src" and "src/lib".
  const std::vector<std::string> expanded = {"src", "srcdocs", "src/lib", "docs", "src/lib/deep"};
  EXPECT_EQ(collapse(expanded, "src"), (std::vector<std::string>{"srcdocs", "docs"}));
  EXPECT_EQ(toggle_folder(expanded, "src"), (std::vector<std::string>{"srcdocs", "docs"}));
  EXPECT_EQ(toggle_folder(expanded, "src/lib"), (std::vector<std::string>{"src", "srcdocs", "docs"}));
  // Open, close and open again: once, at the end.
  auto toggled = toggle_folder({"a", "b"}, "c");
  // "c" was appended and goes again, leaving a, b. Then "a" is closed and reopened, which moves it
  // behind "b".
  toggled = toggle_folder(toggled, "c");
  toggled = toggle_folder(toggled, "a");
  toggled = toggle_folder(toggled, "a");
  EXPECT_EQ(toggled, (std::vector<std::string>{"b", "a"}));
}

TEST(FileNodesLoads, ClickGeometryOfBandTabsAndRows) {
  model::StoredNode node;
  node.x = 100;
  node.y = 200;
  node.width = 400;
  node.height = 300;
  // The band ends 58 below the node's top: 200 + 58 = 258, and that edge is already outside.
  EXPECT_TRUE(click::in_band(node, 257.9f));
  EXPECT_FALSE(click::in_band(node, 258));
  struct Tab {
    float x;
    std::optional<int> column;
  };
  // Tabs start 6 right of the node's left edge and are 62 wide, so column 1 begins at 106 + 62 =
  // 168. There are six columns, and x = 106 + 62 * 6 = 478 lies past the last. A left edge belongs
  // to its tab, a right edge to the next.
  for (const auto& t : std::vector<Tab>{{105.9f, std::nullopt},
                                        {106, 0},
                                        {167.9f, 0},
                                        {168, 1},
                                        {106 + 62 * 5, 5},
                                        {106 + 62 * 6 - 0.1f, 5},
                                        {106 + 62 * 6, std::nullopt}}) {
    EXPECT_EQ(click::tab_at(node, t.x), t.column) << t.x;
  }
  struct Row {
    float y;
    std::optional<std::uint32_t> row;
  };
  // Rows start 62 below the node's top, at 262, and are 20 high. The last case is 145 below that
  // start, and 145 / 20 gives row 7.
  for (const auto& r : std::vector<Row>{{259, std::nullopt}, {261.9f, std::nullopt}, {262, 0u}, {281.9f, 0u},
                                        {282, 1u}, {262 + 20 * 7 + 5, 7u}}) {
    EXPECT_EQ(click::row_at(node, r.y), r.row) << r.y;
  }
  // The reload area begins just past x = 466, near the node's right edge at 500; 466 itself is
  // outside.
  EXPECT_FALSE(click::on_reload(node, 466));
  EXPECT_TRUE(click::on_reload(node, 466.5f));
}

TEST(FileNodesLoads, PicturesAreScaledToFitSixteenHundredSquare) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  // A picture that fits is never enlarged or changed, and 1600 on both sides still fits.
  EXPECT_EQ(fitted_size(1600, 1200), Size(1600, 1200));
  EXPECT_EQ(fitted_size(1600, 1600), Size(1600, 1600));
  EXPECT_EQ(fitted_size(3200, 1000), Size(1600, 500));
  // The height would be 10 * 1600 / 1601, about 9.99, so it has to be rounded and not cut off to
  // 9.
  EXPECT_EQ(fitted_size(1601, 10), Size(1600, 10));
  // Scaling gives a height of 0.016; a side never drops below one pixel.
  EXPECT_EQ(fitted_size(100000, 1), Size(1600, 1));

  const auto kept = decode_picture(png(1600, 1200));
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(kept->image->width, 1600);
  EXPECT_EQ(kept->image->height, 1200);
  const auto wide = decode_picture(png(3200, 1000));
  ASSERT_TRUE(wide) << wide.error().text();
  EXPECT_EQ(wide->image->width, 1600);
  EXPECT_EQ(wide->image->height, 500);
  // `pixels` keeps the size in the file while the image has the scaled one.
  EXPECT_EQ(wide->pixels, (std::pair<std::uint32_t, std::uint32_t>{3200, 1000}));
  ASSERT_EQ(wide->image->frames.size(), 1u);
  ASSERT_EQ(wide->image->frames[0].size(), 1600u * 500u);
  // The source has one colour throughout, so scaling cannot change it and any index would do.
  EXPECT_EQ(wide->image->frames[0][777], 0xFF112233u) << "0xAARRGGBB";

  // Bytes that are no picture, and no bytes at all, come back as an error.
  EXPECT_FALSE(decode_picture("not a picture at all"));
  EXPECT_FALSE(decode_picture(""));
}

TEST(FileNodesLoads, APictureOfThirtyMebibytesIsShownOneByteMoreIsNot) {
  TempDir project;
  std::string exact = png(64, 32);
  exact.resize(kPictureLimit, '\0');  // bytes after the picture's end are not read by the decoder
  test_support::write_file(project / "exact.png", exact);
  // One byte more than the limit, with the same valid picture at the front, so only the size can
  // be the reason for refusing it.
  test_support::write_file(project / "over.png", exact + '\0');
  const Source source = Local{project.path()};

  auto shown = load_media(source, "exact.png", MediaKind::Image, std::nullopt);
  EXPECT_FALSE(shown.error);
  EXPECT_FALSE(shown.media.message) << *shown.media.message;
  ASSERT_TRUE(shown.media.image);
  EXPECT_EQ(shown.media.pixels, (std::pair<std::uint32_t, std::uint32_t>{64, 32}));
  // The size is that of the whole file, padding included, not of the encoded picture.
  EXPECT_EQ(shown.media.size, kPictureLimit);

  auto over = load_media(source, "over.png", MediaKind::Image, std::nullopt);
  // The load itself succeeded, so the sentence is in `media.message` and the real size is still
  // reported.
  EXPECT_EQ(over.media.message, std::string(kPictureTooLarge));
  EXPECT_FALSE(over.media.image);
  EXPECT_EQ(over.media.size, kPictureLimit + 1);

  // The same revision again: nothing decoded.
  auto again = load_media(source, "exact.png", MediaKind::Image, shown.media.revision);
  // The load returns before it fills `media`, so the caller has to keep the picture it already
  // holds.
  EXPECT_TRUE(again.unchanged);
  EXPECT_FALSE(again.media.image);
}

TEST(FileNodesLoads, BrokenPicturesAndBinariesKeepTheirRevisionAndSayWhy) {
  TempDir project;
  // Starts like a PNG, but what follows cannot be decoded.
  test_support::write_file(project / "broken.png", "\x89PNG but not really");
  test_support::write_file(project / "tool.zip", std::string(1000, 'z'));
  const Source source = Local{project.path()};

  auto broken = load_media(source, "broken.png", MediaKind::Image, std::nullopt);
  ASSERT_TRUE(broken.media.message);
  EXPECT_TRUE(broken.media.message->starts_with("This image can't be shown: ")) << *broken.media.message;
  EXPECT_FALSE(broken.media.revision.empty());
  // A broken picture keeps its revision, so passing that back skips a second attempt at decoding.
  EXPECT_TRUE(load_media(source, "broken.png", MediaKind::Image, broken.media.revision).unchanged);

  auto binary = load_media(source, "tool.zip", MediaKind::Binary, std::nullopt);
  EXPECT_FALSE(binary.error);
  // The size is known although a binary's content is not asked for.
  EXPECT_EQ(binary.media.size, 1000u);
  EXPECT_FALSE(binary.media.image);
  EXPECT_FALSE(binary.media.message);

  auto missing = load_media(source, "gone.png", MediaKind::Image, std::nullopt);
  // Here the very first read fails, so the sentence is in `error` and not in `media.message`.
  EXPECT_EQ(missing.error, "gone.png does not exist");
}

TEST(FileNodesLoads, ATreeListsItsExpandedFoldersAndBadgesBelowItsRoot) {
  files::testing::GitRepo repo;
  repo.init();
  repo.write("app/src/main.c", "int main;\n");
  repo.write("app/src/lib/util.c", "util\n");
  repo.write("app/README", "read me\n");
  repo.commit_all();
  repo.write("app/src/main.c", "int main(void);\n");
  repo.write("app/new.txt", "new\n");

  const Source project = Local{repo.path()};
  const auto app = tree_source(project, "app");
  ASSERT_TRUE(app) << app.error().text();
  // "gone" does not exist; its listing fails and is skipped, and the folder after it is still
  // listed.
  const auto load = load_tree(*app, {"src", "gone", "src/lib"});
  EXPECT_FALSE(load.error);
  // The three keys are "" for the top folder, "src" and "src/lib".
  ASSERT_EQ(load.listings.size(), 3u) << "the folder that went away is left out";
  EXPECT_EQ(load.listings.at("").entries,
            (std::vector<files::Entry>{{"src", "src", true}, {"new.txt", "new.txt", false}, {"README", "README", false}}));
  // Paths count from the tree's root, so there is no "app/" in front; the badges below follow the
  // same rule.
  EXPECT_EQ(load.listings.at("src/lib").entries, (std::vector<files::Entry>{{"util.c", "src/lib/util.c", false}}));
  EXPECT_EQ(load.badges, (files::BadgeMap{{"new.txt", files::Badge::Untracked},
                                          {"src", files::Badge::Modified},
                                          {"src/main.c", files::Badge::Modified}}));

  // A root that does not exist passes `tree_source`, and the failure shows only when the tree is
  // listed. The expanded "src" is then not tried.
  const auto failed = load_tree(*tree_source(project, "nowhere"), {"src"});
  EXPECT_TRUE(failed.error);
  EXPECT_TRUE(failed.listings.empty());
  EXPECT_TRUE(failed.badges.empty());

  // A root that leaves the project, or passes a link, is never listed.
  std::filesystem::create_directory_symlink("/", repo / "app/root");
  // Three refusals with two sentences: climbing out and an absolute path are outside the project,
  // while a link inside it is named as a link.
  EXPECT_EQ(tree_source(project, "../..").error().text(), "../.. is outside the project");
  EXPECT_EQ(tree_source(project, "/etc").error().text(), "/etc is outside the project");
  EXPECT_EQ(tree_source(project, "app/root").error().text(), "app/root is a symbolic link; open its target instead");
  // For a host `tree_source` only works on the folder's text, so the hub needs no connection here.
  // The trailing slash must not turn into a double one.
  const Source host = Host{"/srv/app/", machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {}).first};
  EXPECT_EQ(std::get<Host>(*tree_source(host, "src")).folder, "/srv/app/src");
  // Begins inside the folder but climbs above it, so it is refused as well.
  EXPECT_FALSE(tree_source(host, "src/../.."));
}

TEST(FileNodesLoads, ATextLoadReadsTheTextOrTheDiffAndNamesADeletedFile) {
  files::testing::GitRepo repo;
  repo.init();
  repo.write("kept.txt", "one\n");
  repo.write("gone.txt", "bye\n");
  repo.commit_all();
  // Neither this change nor the removal below is staged, so both count as changes of the working
  // tree.
  repo.write("kept.txt", "one\ntwo\n");
  std::filesystem::remove(repo / "gone.txt");
  const Source source = Local{repo.path()};

  const auto text = load_text(source, "kept.txt", 0);
  ASSERT_TRUE(text.text);
  EXPECT_EQ(text.text->text, "one\ntwo\n");
  EXPECT_EQ(text.badge, files::Badge::Modified);
  EXPECT_FALSE(text.diff);

  const auto deleted = load_text(source, "gone.txt", 0);
  // Two facts are needed for this sentence: the file is missing and its badge is Deleted.
  EXPECT_EQ(deleted.error, "gone.txt was deleted; see its diff");
  EXPECT_EQ(deleted.badge, files::Badge::Deleted);
  // The diff is still available for a file that is gone, which is what the sentence points to.
  const auto its_diff = load_text(source, "gone.txt", 1);
  ASSERT_TRUE(its_diff.diff);
  EXPECT_NE(its_diff.diff->find("-bye"), std::string::npos) << *its_diff.diff;

  const auto never = load_text(source, "never.txt", 0);
  // No badge exists for a file git never knew, so the project's plain sentence stays.
  EXPECT_EQ(never.error, "never.txt does not exist");

  // Staging moves the added line out of the unstaged changes and into what mode 2 shows.
  repo.git({"add", "kept.txt"});
  const auto staged = load_text(source, "kept.txt", 2);
  ASSERT_TRUE(staged.diff);
  EXPECT_NE(staged.diff->find("+two"), std::string::npos) << *staged.diff;
}

TEST(FileNodesLoads, ASaveOverAFileChangedOnDiskIsRefusedAndTouchesNothing) {
  TempDir project;
  test_support::write_file(project / "a.txt", "first\n");
  const Source source = Local{project.path()};
  // The revision is taken before the outside write, which makes it outdated by the time of the
  // save.
  const auto read = read_text(source, "a.txt");
  ASSERT_TRUE(read);
  test_support::write_file(project / "a.txt", "outside\n");
  const auto saved = save_file(source, "a.txt", "mine\n", read->revision);
  EXPECT_EQ(saved.error().text(), changed_on_disk("a.txt"));
  EXPECT_EQ(test_support::read_text(project / "a.txt"), "outside\n");

  // Reading again yields the revision of "outside\n", and with that the same save goes through.
  const auto fresh = read_text(source, "a.txt");
  const auto written = save_file(source, "a.txt", "mine\n", fresh->revision);
  ASSERT_TRUE(written) << written.error().text();
  // The save returns the revision of the new content, ready to be the expected one in a following
  // save.
  EXPECT_EQ(*written, files::revision("mine\n"));

  // Bytes that are not UTF-8 are never read as text, so no edit can write
  // a lossy copy over them.
  test_support::write_file(project / "latin1.txt", "caf\xe9\n");
  // The byte 0xE9 opens a multi-byte sequence in UTF-8, and a line break cannot continue it.
  EXPECT_EQ(read_text(source, "latin1.txt").error().text(), "latin1.txt is not UTF-8 text");
  EXPECT_FALSE(save_file(source, "latin1.txt", "caf?\n", ""));
  EXPECT_EQ(test_support::read_text(project / "latin1.txt"), "caf\xe9\n");
}

}  // namespace
}  // namespace korvale_desktop::canvas::file_nodes
