/*
 * Runs codex_lower_layers on real files in a temporary folder and compares its result as one line
 * of text, so that the kind, the path and the key are checked together. The tests change one file
 * at a time and walk again, so later expectations in a test rest on the files its earlier steps
 * left behind. Separate tests cover the two key searches on plain TOML text, and the choice of the
 * Codex home.
 */
#include "agents/codex_config/layers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "agents/codex_config/home.h"
#include "test_support/test_support.h"

namespace agents::launch {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

constexpr std::string_view kProfile = "korvale";
constexpr std::string_view kWidens = "[features]\nnetwork_proxy = false\n";

// A system folder, a Codex home and a project tree in one temporary folder.
struct Layers : ::testing::Test {
  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order they are declared.
  TempDir dir;
  fs::path system = dir / "etc-codex";
  fs::path home = dir / "codex-home";
  fs::path repo = dir / "repo";

  void SetUp() override {
    fs::create_directories(system);
    fs::create_directories(home);
    // HEAD is what makes the ".git" folder count as a marker. Nothing before this creates `repo`,
    // so write_file has to make the parent folders.
    write_file(repo / ".git" / "HEAD", "ref: refs/heads/main\n");
  }
  LowerLayers walk(const fs::path& launch, std::optional<fs::path> main_root = std::nullopt) {
    return codex_lower_layers(system, home.string(), launch, main_root, kProfile);
  }
  // Puts a result in the form that widens() builds, so a failed comparison shows which file and
  // key were found.
  static std::string describe(const LowerLayers& l) {
    if (std::holds_alternative<LowerLayers::Clean>(l.value)) return "clean";
    if (auto* u = std::get_if<LowerLayers::Unreadable>(&l.value)) return "unreadable " + u->path.string();
    // std::get throws if a further alternative is ever added and reaches this point.
    const auto& w = std::get<LowerLayers::Widens>(l.value);
    return "widens " + w.path.string() + " " + w.key;
  }
  std::string widens(const fs::path& file, std::string key = "features.network_proxy") {
    return "widens " + file.string() + " " + key;
  }
};

// With widening files at both ends of the chain the outer one is reported; once it is harmless,
// the inner one is.
TEST_F(Layers, ProjectFilesFromTheRootDown) {
  const fs::path launch = repo / "a" / "b" / "c";
  fs::create_directories(launch);
  write_file(repo / ".codex" / "config.toml", std::string(kWidens));
  write_file(launch / ".codex" / "config.toml", std::string(kWidens));
  EXPECT_EQ(describe(walk(launch)), widens(repo / ".codex" / "config.toml"));
  write_file(repo / ".codex" / "config.toml", "model = \"m\"\n");
  EXPECT_EQ(describe(walk(launch)), widens(launch / ".codex" / "config.toml"));
  // The ".codex" folder stays, so its config.toml is still a candidate and is read as Missing.
  fs::remove(launch / ".codex" / "config.toml");
  EXPECT_EQ(describe(walk(launch)), "clean");
}

// The file in `repo` widens throughout, so the result shows whether the walk climbed that far from
// repo/inner/work.
TEST_F(Layers, RootMarkers) {
  const fs::path launch = repo / "inner" / "work";
  fs::create_directories(launch);
  write_file(repo / ".codex" / "config.toml", std::string(kWidens));

  // A .git folder without HEAD marks nothing: the real repository above is the root.
  fs::create_directories(repo / "inner" / ".git");
  EXPECT_EQ(describe(walk(launch)), widens(repo / ".codex" / "config.toml"));

  // A .git file, as in a linked working tree, marks its folder.
  fs::remove_all(repo / "inner" / ".git");
  write_file(repo / "inner" / ".git", "gitdir: /elsewhere\n");
  // The root is now repo/inner, so the chain ends there and the widening file in `repo` is not
  // reached.
  EXPECT_EQ(describe(walk(launch)), "clean");

  // The user file's markers replace the system file's; an empty list makes
  // the launch folder its own root.
  fs::remove(repo / "inner" / ".git");
  write_file(system / "config.toml", "project_root_markers = [\"nothing-here\"]\n");
  write_file(home / "config.toml", "project_root_markers = [\"ROOT\"]\n");
  write_file(repo / "inner" / "ROOT", "");
  // The ROOT file stops the climb at repo/inner. With the built-in ".git" marker the walk would
  // have gone on to `repo` and reported its file.
  EXPECT_EQ(describe(walk(launch)), "clean");
  write_file(home / "config.toml", "project_root_markers = []\n");
  write_file(launch / ".codex" / "config.toml", "[permissions.korvale]\nx = 1\n");
  // The key tells the two files apart: a walk that still reached `repo` would report
  // features.network_proxy from there first.
  EXPECT_EQ(describe(walk(launch)), widens(launch / ".codex" / "config.toml", "permissions.korvale"));
}

// The launch folder's file widens from the start, so any other result shows that a base file was
// judged before it.
TEST_F(Layers, BaseLayersComeFirstAndMarkersMustBeStrings) {
  const fs::path launch = repo / "src";
  fs::create_directories(launch);
  write_file(launch / ".codex" / "config.toml", std::string(kWidens));
  // One value is no array, the other is an array with a number in it; both make the whole layer
  // unreadable.
  for (std::string_view bad : {"project_root_markers = \".git\"\n", "project_root_markers = [\".git\", 3]\n"}) {
    write_file(system / "config.toml", std::string(bad));
    EXPECT_EQ(describe(walk(launch)), "unreadable " + (system / "config.toml").string()) << bad;
  }
  // An empty file parses to an empty table: it neither widens nor sets markers.
  write_file(system / "config.toml", "");
  // A table with nothing in it is enough, since only the presence of the profile's name is tested.
  write_file(home / "config.toml", "[permissions.korvale]\n");
  EXPECT_EQ(describe(walk(launch)), widens(home / "config.toml", "permissions.korvale"));
  // Here `features` lies inside permissions.other and is a string, so nothing matches and the walk
  // goes on to the project file.
  write_file(home / "config.toml", "[permissions.other]\nfeatures = \"network_proxy\"\n");
  EXPECT_EQ(describe(walk(launch)), widens(launch / ".codex" / "config.toml"));
}

TEST_F(Layers, UnreadableAndMissingFiles) {
  const fs::path launch = repo / "src";
  fs::create_directories(launch / ".codex" / "config.toml");  // a folder of that name
  EXPECT_EQ(describe(walk(launch)), "unreadable " + (launch / ".codex" / "config.toml").string());
  fs::remove_all(launch / ".codex");
  write_file(launch / ".codex" / "config.toml", "not = [toml");
  EXPECT_EQ(describe(walk(launch)), "unreadable " + (launch / ".codex" / "config.toml").string());
  // The byte 0xff cannot occur in UTF-8, so the file is refused although its TOML form is
  // otherwise complete.
  write_file(launch / ".codex" / "config.toml", "k = \"\xff\"\n");
  EXPECT_EQ(describe(walk(launch)), "unreadable " + (launch / ".codex" / "config.toml").string());
  fs::remove_all(launch / ".codex");
  fs::create_directories(launch / ".codex");
  // Opening a FIFO for reading normally blocks until a writer comes, so a plain open of this file
  // would hang the test. The ASSERT ends the test if the FIFO was not made, as the next check
  // depends on it.
  ASSERT_EQ(::mkfifo((launch / ".codex" / "config.toml").c_str(), 0600), 0);
  EXPECT_EQ(describe(walk(launch)), "unreadable " + (launch / ".codex" / "config.toml").string());

  // A regular file where the home folder should be: its config.toml is missing.
  fs::remove_all(launch / ".codex");
  // The project's ".codex" folder goes too, because its unreadable file would otherwise hide the
  // result for the home folder.
  fs::remove_all(home);
  write_file(home, "a file");
  EXPECT_EQ(describe(walk(launch)), "clean");
}

TEST_F(Layers, LaunchFolderThroughASymlinkIsWalkedBothWaysOnce) {
  const fs::path real = repo / "pkg";
  fs::create_directories(real);
  write_file(repo / ".codex" / "config.toml", "model = \"m\"\n");
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(real, outside / "link");
  // Along the link there is no repository: the link itself is the root and
  // holds no .codex; the resolved path finds the repository's file.
  write_file(repo / ".codex" / "config.toml", std::string(kWidens));
  // The file is found only by the second walk, which reports resolved paths. The comparison
  // therefore relies on the temporary folder's own path having no symlink in it.
  EXPECT_EQ(describe(walk(outside / "link")), widens(repo / ".codex" / "config.toml"));
  // Given by its real path, the resolved path is the same folder: read once.
  EXPECT_EQ(describe(walk(real)), widens(repo / ".codex" / "config.toml"));

  // The main working tree's file comes last.
  write_file(repo / ".codex" / "config.toml", "");
  // Lies outside `repo`, so neither walk can come upon it; it is read only because it is passed as
  // main_root.
  const fs::path main_root = dir / "main";
  write_file(main_root / ".codex" / "config.toml", std::string(kWidens));
  EXPECT_EQ(describe(walk(outside / "link", main_root)), widens(main_root / ".codex" / "config.toml"));
}

// Text that does not parse counts as widening, and so does a false value. A string named
// `features`, another profile's table and a `features` table nested under `x` do not; an inline
// table counts like one with a header.
TEST(WideningKey, OnlyTheTwoTopLevelTablesCount) {
  EXPECT_TRUE(codex_config_widens_profile("not toml [", kProfile));
  EXPECT_TRUE(codex_config_widens_profile("[features]\nnetwork_proxy = false\n", kProfile));
  EXPECT_FALSE(codex_config_widens_profile("features = \"network_proxy\"\n", kProfile));
  EXPECT_FALSE(codex_config_widens_profile("[permissions.other]\n", kProfile));
  EXPECT_FALSE(codex_config_widens_profile("[x.features]\nnetwork_proxy = 1\n", kProfile));
  EXPECT_TRUE(codex_config_widens_profile("permissions = { korvale = {} }\n", kProfile));
}

// "deep" is reached through an array of tables, two nested arrays and an inline table, and "z" is
// found as the name of a table itself. Case matters, and values are not searched: `a = 1` does not
// give a key "1".
TEST(HasKey, AnyDepthThroughTablesAndArrays) {
  const toml::table table = toml::parse(R"(
    a = 1
    [x.y.z]
    network = true
    [[list]]
    inner = [[{ deep = 1 }]]
  )");
  EXPECT_TRUE(has_key(table, "network"));
  EXPECT_TRUE(has_key(table, "deep"));
  EXPECT_TRUE(has_key(table, "z"));
  EXPECT_FALSE(has_key(table, "Network"));
  EXPECT_FALSE(has_key(table, "1"));
}

// An existing folder is needed where an explicit home should be checkable, so the temporary folder
// serves as one; "/home/u" is only ever used as text.
TEST(CodexHome, WhichHomeAndWhetherItMayBeRead) {
  TempDir dir;
  const std::string existing = dir.path().string();
  const std::string home = "/home/u";
  const LoginCodexHome unset{LoginCodexHome::Unset{}};
  const LoginCodexHome unavailable{LoginCodexHome::Unavailable{}};

  CodexHome relative = codex_home_for_terminal("rel/codex", unset, std::nullopt, home);
  EXPECT_TRUE(std::holds_alternative<CodexHome::Unverified>(relative.value));
  EXPECT_EQ(relative.checkable(), std::nullopt);

  // The value is absolute and the folder exists, yet it stays unverified because the login
  // environment could not be read.
  EXPECT_TRUE(std::holds_alternative<CodexHome::Unverified>(
      codex_home_for_terminal(std::nullopt, unavailable, existing, home).value));

  CodexHome fallback = codex_home_for_terminal(std::nullopt, unset, std::nullopt, home);
  ASSERT_TRUE(std::holds_alternative<CodexHome::Default>(fallback.value));
  EXPECT_EQ(fallback.checkable(), "/home/u/.codex");  // need not exist

  // The login environment's value goes before this process's own "/other".
  CodexHome login = codex_home_for_terminal(std::nullopt, {LoginCodexHome::Set{existing}}, "/other", home);
  EXPECT_EQ(login.checkable(), existing);
  // The home is still Explicit here; it is checkable that gives none, because the folder does not
  // exist.
  EXPECT_EQ(codex_home_for_terminal(std::nullopt, {LoginCodexHome::Set{"/no/such"}}, std::nullopt, home).checkable(),
            std::nullopt);

  // An empty value does not fall back to the desktop's own.
  CodexHome empty = codex_home_for_terminal("", {LoginCodexHome::NotConsulted{}}, existing, home);
  EXPECT_TRUE(std::holds_alternative<CodexHome::Default>(empty.value));
  // The default folder is no more certain than an own value while the login environment is
  // unknown.
  EXPECT_TRUE(std::holds_alternative<CodexHome::Unverified>(
      codex_home_for_terminal(std::nullopt, unavailable, std::nullopt, home).value));
  // With no value and no HOME there is nothing to build a default from, so even the path is empty.
  CodexHome nothing = codex_home_for_terminal(std::nullopt, unset, std::nullopt, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<CodexHome::Unverified>(nothing.value));
  EXPECT_EQ(std::get<CodexHome::Unverified>(nothing.value).path, std::nullopt);
}

}  // namespace
}  // namespace agents::launch
