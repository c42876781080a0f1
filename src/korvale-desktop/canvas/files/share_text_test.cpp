// The words of a finished share: notices for every mix of stored files and
// failures, and the paths typed into a terminal, sandboxed or not.
#include "korvale-desktop/canvas/files/share_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvale_desktop::canvas::share_text {
namespace {

using Texts = std::vector<std::string>;

TEST(ShareText, NoticesTellWhatWasSharedThenTheFirstFailure) {
  struct Case {
    Texts stored;
    std::optional<std::string> terminal;
    Texts messages;
    std::string notice;
  };
  // One stored file is shown by its last path part, several only by their count. Of the messages
  // just the first is quoted, so three of them end in "(and 2 more)" and a single one has no tail.
  // With nothing stored, the terminal's name leaves no trace in the notice.
  const std::vector<Case> cases = {
      {{"/p/.korvale/files/a.png"}, std::nullopt, {}, "Shared a.png with the agents on this canvas (in .korvale/files)"},
      {{"/p/.korvale/files/a.png"}, "Claude", {}, "Shared a.png with the canvas and typed its path into Claude"},
      {{"C:\\p\\.korvale\\files\\b.txt", "/p/c"}, std::nullopt, {},
       "Shared 2 files with the agents on this canvas (in .korvale/files)"},
      {{"/p/a", "/p/b", "/p/c"}, "Shell", {}, "Shared 3 files with the canvas and typed their paths into Shell"},
      {{"/p/.korvale/files/a.png"}, std::nullopt, {"docs is a folder; share the files in it", "x"},
       "Shared a.png with the agents on this canvas (in .korvale/files). docs is a folder; share the files in it (and "
       "1 more)"},
      {{}, std::nullopt, {"one", "two", "three"}, "one (and 2 more)"},
      {{}, "Claude", {"only"}, "only"},
  };
  for (const Case& c : cases) EXPECT_EQ(notice(c.stored, c.terminal, c.messages), c.notice);
}

TEST(ShareText, PathsAreTypedWithASpaceAfterEachAndQuotesAroundSpaces) {
  const Texts stored = {"/home/me/app/.korvale/files/a.png", "/home/me/app/.korvale/files/my notes.md",
                        "/elsewhere/x.txt"};
  // The space after the last path is expected too, and the quotes close before the space that
  // parts two paths.
  EXPECT_EQ(typed_paths(stored, std::nullopt),
            "/home/me/app/.korvale/files/a.png \"/home/me/app/.korvale/files/my notes.md\" /elsewhere/x.txt ");
  EXPECT_EQ(typed_paths(stored, std::filesystem::path("/home/me/app")),
            "/workspace/.korvale/files/a.png \"/workspace/.korvale/files/my notes.md\" /elsewhere/x.txt ");
  // A slash at the end of the project folder must change nothing in the result.
  EXPECT_EQ(typed_paths(stored, std::filesystem::path("/home/me/app/")),
            "/workspace/.korvale/files/a.png \"/workspace/.korvale/files/my notes.md\" /elsewhere/x.txt ");
  // A folder that only starts like the project is another folder.
  EXPECT_EQ(in_container("/home/me/application/a", "/home/me/app"), "/home/me/application/a");
  // The project folder itself is not below the project, so it keeps its stored form instead of
  // becoming "/workspace".
  EXPECT_EQ(in_container("/home/me/app", "/home/me/app"), "/home/me/app");
  // Backslashes split on every platform, which std::filesystem would not do for this path on
  // Linux.
  EXPECT_EQ(stored_name("C:\\p\\files\\b.txt"), "b.txt");
  EXPECT_EQ(stored_name("plain"), "plain");
}

}  // namespace
}  // namespace korvale_desktop::canvas::share_text
