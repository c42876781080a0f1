/*
 * Checks how the application's data folder is chosen, how location.json redirects it, and how
 * names are joined beneath a root. Resolution cases set variables with ScopedEnv, take a snapshot
 * through environment() and pass it to StateRoot::resolve, so the variables have to be in place
 * before the snapshot. Cases that need real folders build them in a TempDir, while the join and
 * document tables mostly compare paths that need not exist. Failures are checked by kind and often
 * by exact text, so rewording a message means changing these tests too.
 */
#include "store/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "test_support/test_support.h"

namespace store::paths {
namespace {

using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

// The process's own variables, which the fixtures set.
DataFolderEnvironment environment() {
  // The variables are looked up again on each call, so call this after every ScopedEnv the case
  // needs. The lambda adapts getenv's char* result to const char*.
  return DataFolderEnvironment::from([](const char* name) -> const char* { return std::getenv(name); });
}

// A non-empty XDG value wins and gets "korvale" appended; otherwise HOME gets
// ".local/share/korvale". The two treat emptiness differently: an empty XDG value falls through to
// HOME, but an empty HOME still yields a relative folder. With neither, the result is nothing
// rather than a guess.
TEST(DefaultDir, FollowsXdgThenHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"/data", "/home/u", fs::path("/data/korvale")},
      {"rel/data", std::nullopt, fs::path("rel/data/korvale")},  // relative stays relative
      {"", "/home/u", fs::path("/home/u/.local/share/korvale")},
      {std::nullopt, "/home/u", fs::path("/home/u/.local/share/korvale")},
      {std::nullopt, "", fs::path(".local/share/korvale")},  // HOME set but empty still counts
      {"", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // state_dir is filled in for every case to prove that default_dir pays no attention to it;
    // that override belongs to StateRoot::resolve.
    const DataFolderEnvironment environment{.state_dir = "/ignored/here", .xdg_data_home = c.xdg, .home = c.home};
    EXPECT_EQ(default_dir(environment), c.expected) << c.xdg.value_or("<unset>") << " " << c.home.value_or("<unset>");
  }
}

// Resolution with the default folder inside a temporary folder.
class Resolve : public ::testing::Test {
 protected:
  // Declared first because xdg's initializer uses it. Members are destroyed in reverse, so the
  // variables are restored before the folder goes.
  TempDir tmp;
  ScopedEnv xdg{"XDG_DATA_HOME", tmp.path().string()};
  // Unset so that a value in the developer's own shell cannot override the default folder under
  // test.
  ScopedEnv state{"KORVALE_STATE_DIR", std::nullopt};
  // Has to match what default_dir derives from the XDG value set above.
  fs::path default_folder() const { return tmp / "korvale"; }
};

TEST_F(Resolve, EnvironmentFolderIsCreatedAndWins) {
  // Overrides the fixture's unset state for this test only, and is undone before the fixture's own
  // restore runs.
  ScopedEnv dir("KORVALE_STATE_DIR", (tmp / "a/b/c").string());
  auto root = StateRoot::resolve(environment());
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_EQ(root->dir, tmp / "a/b/c");
  EXPECT_EQ(root->origin, RootOrigin::Environment);
  // None of a, b or c existed before, so resolve has to create the whole chain.
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
}

TEST_F(Resolve, EmptyEnvironmentValueCountsAsUnset) {
  ScopedEnv dir("KORVALE_STATE_DIR", "");
  auto root = StateRoot::resolve(environment());
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_EQ(root->dir, default_folder());
  EXPECT_EQ(root->origin, RootOrigin::Default);
  EXPECT_TRUE(fs::is_directory(default_folder()));
}

TEST_F(Resolve, EnvironmentFolderThatCannotBeMadeIsIo) {
  // A regular file in the parent's place makes folder creation fail whatever the user's
  // privileges, so this also holds when the tests run as root.
  write_file(tmp / "file", "x");
  ScopedEnv dir("KORVALE_STATE_DIR", (tmp / "file/sub").string());
  auto root = StateRoot::resolve(environment());
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().kind, PathError::Kind::Io);
  EXPECT_TRUE(root.error().text().starts_with("i/o error: ")) << root.error().text();
}

TEST_F(Resolve, NoBaseFolderAtAll) {
  // The fixture has already unset KORVALE_STATE_DIR, so removing these two leaves nothing to
  // derive a folder from.
  ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  auto root = StateRoot::resolve(environment());
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().kind, PathError::Kind::NoStateDir);
  EXPECT_EQ(root.error().text(), "could not determine a directory for application state");
}

TEST_F(Resolve, RedirectToExistingFolder) {
  fs::create_directories(tmp / "elsewhere");
  // The default folder does not exist yet, so write_location has to create it to hold
  // location.json.
  ASSERT_TRUE(write_location(default_folder(), tmp / "elsewhere"));
  auto root = StateRoot::resolve(environment());
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_EQ(root->dir, tmp / "elsewhere");
  EXPECT_EQ(root->origin, RootOrigin::Redirected);
}

TEST_F(Resolve, RedirectToMissingFolderOrFileIsMovedMissingAndCreatesNothing) {
  write_file(tmp / "a-file", "x");
  // The first target does not exist and the second exists but is no folder; both have to give the
  // same error. Each pass replaces the location file left by the one before.
  for (const fs::path& target : {tmp / "unmounted/drive", tmp / "a-file"}) {
    ASSERT_TRUE(write_location(default_folder(), target));
    auto root = StateRoot::resolve(environment());
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().kind, PathError::Kind::MovedMissing);
    EXPECT_EQ(root.error().text(),
              "Korvale's data folder " + target.string() + " is missing. Reconnect its drive, or delete " +
                  (default_folder() / "location.json").string() + " to start with an empty data folder");
  }
  // Checks the topmost missing level, so even a partly created path is caught. Creating it would
  // put an empty data folder where an absent drive belongs and hide the loss.
  EXPECT_FALSE(fs::exists(tmp / "unmounted"));

  // A NUL byte would cut the name short at an existing folder.
  fs::create_directories(tmp / "real");
  // The NUL is added as a counted string because a literal passed as a C string would end there.
  // The name is "real", NUL, "x"; a system call given it would see only "real", which exists, and
  // the redirect would wrongly succeed.
  ASSERT_TRUE(write_location(default_folder(), (tmp / "real").string() + std::string(1, '\0') + "x"));
  EXPECT_EQ(StateRoot::resolve(environment()).error().kind, PathError::Kind::MovedMissing);
}

TEST_F(Resolve, BrokenLocationFileStopsResolutionAndStays) {
  write_file(default_folder() / "location.json", "not json");
  auto root = StateRoot::resolve(environment());
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().kind, PathError::Kind::BadLocation);
  // The bytes are compared to show that resolution neither deletes nor rewrites a file it cannot
  // parse, and does not fall back to the default folder.
  EXPECT_EQ(read_file(default_folder() / "location.json"), "not json");
}

// Accepted forms are an object with data_folder, whose unknown members are ignored, and an array
// giving the value by position. A repeated member is refused instead of letting the first or last
// one win.
TEST(ReadLocation, AcceptsItsFormsAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::optional<std::string> folder;  // nothing: refused
    std::string why;                    // part of the refusal's text
  };
  const std::vector<Case> cases = {
      {"{\n  \"data_folder\": \"/mnt/data\"\n}", "/mnt/data", ""},
      {R"({"other": 1, "data_folder": "rel/x"})", "rel/x", ""},
      {R"(["/from/array"])", "/from/array", ""},
      {"not json", std::nullopt, ""},
      {"{}", std::nullopt, "missing field `data_folder`"},
      {R"({"data_folder": "/a", "data_folder": "/b"})", std::nullopt, "duplicate field `data_folder`"},
      {R"({"data_folder": 7})", std::nullopt, "a string"},
      {R"("just a string")", std::nullopt, "struct Location"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so no location file carries over to the next.
    TempDir tmp;
    write_file(tmp / "location.json", c.text);
    auto read = read_location(tmp.path());
    if (c.folder) {
      ASSERT_TRUE(read) << c.text << ": " << read.error().text();
      EXPECT_EQ(*read, fs::path(*c.folder)) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().kind, PathError::Kind::BadLocation);
      const std::string text = read.error().text();
      EXPECT_TRUE(text.starts_with((tmp / "location.json").string() + " is not readable: ")) << text;
      // An empty why is found in any text, so such a case checks only the kind and the prefix.
      EXPECT_NE(text.find(c.why), std::string::npos) << text;
    }
  }
}

TEST(ReadLocation, AbsentFileIsNoRedirectAndUnreadableFileIsBad) {
  TempDir tmp;
  // The result has two layers: success or error outside, a folder or nothing inside. A missing
  // file is a success holding nothing, which lets callers go on to the default folder.
  auto none = read_location(tmp.path());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);

  fs::create_directories(tmp / "location.json");  // a folder cannot be read as a file
  auto bad = read_location(tmp.path());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, PathError::Kind::BadLocation);
  // Only the start of the system error suffix is matched, so the test does not depend on a
  // particular error number.
  EXPECT_NE(bad.error().text().find("(os error "), std::string::npos) << bad.error().text();
}

TEST(WriteLocation, WritesTheExactFormAndRemovesItForTheDefaultFolder) {
  TempDir tmp;
  const fs::path def = tmp / "default";
  ASSERT_TRUE(write_location(def, "/mnt/my \"data\""));
  // The exact bytes are fixed: two-space indent, escaped quotes and no newline at the end.
  EXPECT_EQ(read_file(def / "location.json"), "{\n  \"data_folder\": \"/mnt/my \\\"data\\\"\"\n}");
  EXPECT_EQ(read_location(def).value(), fs::path("/mnt/my \"data\""));

  // Pointing back at the default folder, spelled differently, removes it.
  fs::create_directory_symlink(def, tmp / "link");
  // Compared as text, link/. looks like another folder, and the default folder would end up
  // redirecting to itself. Only resolving the link shows they are the same.
  ASSERT_TRUE(write_location(def, tmp / "link/."));
  EXPECT_FALSE(fs::exists(def / "location.json"));
  EXPECT_TRUE(write_location(def, def));  // already absent
}

TEST(WriteLocation, RefusesAPathThatIsNotUtf8) {
  TempDir tmp;
  // The bytes 0xff and 0xfe never occur in UTF-8, so this path has no faithful JSON string. It has
  // to be refused before any file appears.
  auto written = write_location(tmp / "default", fs::path("/mnt/\xff\xfe"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(fs::exists(tmp / "default/location.json"));
}

// Existing folders are compared after links and ".." are resolved. Missing ones are compared by
// their parts, where doubled slashes, "." and a trailing slash make no difference but ".." stays,
// since x in x/.. might turn out to be a link. Relative and absolute paths stay distinct.
TEST(SameFolder, CanonicalWhenBothExistLiteralOtherwise) {
  TempDir tmp;
  fs::create_directories(tmp / "a/b");
  fs::create_directory_symlink(tmp / "a", tmp / "link");
  struct Case {
    fs::path x, y;
    bool same;
  };
  const std::vector<Case> cases = {
      {tmp / "a", tmp / "link", true},        {tmp / "a/b/..", tmp / "a", true},
      {tmp / "a", tmp / "a/b", false},        {"/no/such//dir/./", "/no/such/dir", true},
      {"/no/such/x/..", "/no/such", false},  // ".." compared literally when missing
      {"rel/missing", "rel/missing/.", true}, {"rel/missing", "/rel/missing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_folder(c.x, c.y), c.same) << c.x << " vs " << c.y;
}

// The canvas named exactly "main" gets the workspace's plain file name; others add "--" and their
// name, so "Main" counts as another canvas. The check runs on the finished name: workspace ".."
// becomes "...json", an ordinary name, while "w--../../etc/passwd.json" is refused for its second
// part, "..".
TEST(WorkspaceDocument, NamesTheFileOfEachCanvas) {
  const StateRoot root{"/state", RootOrigin::Default};
  struct Case {
    std::string workspace, canvas;
    std::optional<fs::path> path;
    std::string refused_name;
  };
  const std::vector<Case> cases = {
      {"w1", "main", fs::path("/state/workspaces/w1.json"), ""},
      {"w1", "canvas-2", fs::path("/state/workspaces/w1--canvas-2.json"), ""},
      {"w1", "Main", fs::path("/state/workspaces/w1--Main.json"), ""},
      {"..", "main", fs::path("/state/workspaces/...json"), ""},
      {"a/b", "main", fs::path("/state/workspaces/a/b.json"), ""},
      {"../x", "main", std::nullopt, "../x.json"},
      {"w", "../../etc/passwd", std::nullopt, "w--../../etc/passwd.json"},
  };
  for (const auto& c : cases) {
    auto path = root.workspace_document(c.workspace, c.canvas);
    if (c.path) {
      ASSERT_TRUE(path) << path.error().text();
      EXPECT_EQ(*path, *c.path);
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().text(), "path " + c.refused_name + " escapes its root");
    }
  }
}

// Any ".." part is refused, even in a/../b, which would land back inside the root. "." gives the
// root itself, but an empty name is refused, and "..." is an ordinary name.
TEST(SafeRootJoin, RefusesEveryWayOut) {
  const SafeRoot root{"/r"};
  struct Case {
    std::string name;
    std::optional<fs::path> path;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {".", fs::path("/r")},
      {"./a//b/", fs::path("/r/a/b")},
      {"a/./b", fs::path("/r/a/b")},
      {"/etc/x", std::nullopt},
      {"a/../b", std::nullopt},
      {"..", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"...", fs::path("/r/...")},
  };
  for (const auto& c : cases) {
    auto joined = root.join_checked(c.name);
    if (c.path) {
      ASSERT_TRUE(joined) << c.name;
      EXPECT_EQ(*joined, *c.path);
    } else {
      ASSERT_FALSE(joined) << c.name;
      EXPECT_EQ(joined.error().kind, PathError::Kind::Escapes);
      // The error carries the name as the caller gave it, not a joined or normalized path.
      EXPECT_EQ(joined.error().message, c.name);
    }
  }
  EXPECT_EQ(root.join_checked("a/../b").error().text(), "path a/../b escapes its root");
}

TEST(SafeRootJoin, ForWriteRefusesSymbolicLinksBelowTheRoot) {
  TempDir tmp;
  fs::create_directories(tmp / "root");
  fs::create_directories(tmp / "outside");
  fs::create_directory_symlink(tmp / "outside", tmp / "root/a");
  // outside/f is never created, so this link dangles. A check that followed it would report a
  // missing file and allow the write, which would then create f outside the root.
  fs::create_symlink(tmp / "outside/f", tmp / "root/file-link");
  // A root that is itself reached through a link is the caller's choice.
  fs::create_directory_symlink(tmp / "root", tmp / "root-link");

  const SafeRoot root{tmp / "root"};
  // The error names the link itself, root/a, and not the full path asked for.
  auto through_dir = root.join_for_write("a/b");
  ASSERT_FALSE(through_dir);
  EXPECT_EQ(through_dir.error().kind, PathError::Kind::Symlink);
  EXPECT_EQ(through_dir.error().text(),
            "path " + (tmp / "root/a").string() + " is a symbolic link, and Korvale will not write through one");
  EXPECT_FALSE(root.join_for_write("file-link"));
  EXPECT_EQ(root.join_for_write("../x").error().kind, PathError::Kind::Escapes);

  // Parts that do not exist yet are allowed, since they cannot be links.
  auto fresh = root.join_for_write("new/deeper/file.txt");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, tmp / "root/new/deeper/file.txt");
  EXPECT_FALSE(fs::exists(tmp / "root/new"));  // nothing created
  EXPECT_TRUE(SafeRoot{tmp / "root-link"}.join_for_write("x"));
}

TEST(WorkspaceAssets, JoinsTheIdUnderWorkspaces) {
  EXPECT_EQ(workspace_assets("/s", "w1").value(), fs::path("/s/workspaces/w1"));
  // /s/w would still lie inside /s, yet the id is refused because it leaves the workspaces folder.
  EXPECT_EQ(workspace_assets("/s", "../w").error().kind, PathError::Kind::Escapes);
}

}  // namespace
}  // namespace store::paths
