/*
 * Tests the dev container reader from its small helpers up to the finished docker arguments. The
 * helper tests call plain_json, the name checks and beside directly on strings and need no files.
 * The fixture tests write a small project into a temporary directory, call read on it and compare
 * image, environment, notes or the exact error text. The last test goes through wrap_with, to show
 * that what read returns ends up in the container's arguments.
 */
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/json/tree.h"
#include "sandbox/devcontainer/devcontainer.h"
#include "sandbox/sandbox.h"
#include "test_support/test_support.h"

namespace sandbox::devcontainer {
namespace {

namespace fs = std::filesystem;

TEST(PlainJson, CommentsAndTrailingCommasGoStringsStay) {
  // The input starts with a UTF-8 byte order mark, which has to go as well or the result would not
  // parse. The "//" inside "a//b" and the escaped quotes check that strings are left alone.
  const std::string with =
      "\xEF\xBB\xBF{\n  // a comment\n  \"image\": \"a//b\", /* block */\n  \"x\": [1, 2,],\n"
      "  \"q\": \"say \\\"hi\\\"\",\n}";
  const std::string plain = plain_json(with);
  auto tree = json::parse_tree(plain);
  ASSERT_TRUE(tree) << plain;
  EXPECT_EQ((*tree)["image"], "a//b");
  EXPECT_EQ((*tree)["x"].size(), 2u);
  EXPECT_EQ((*tree)["q"], "say \"hi\"");
  EXPECT_EQ(plain_json(""), "");
  // The comma goes although the white space behind it is U+3000, which JSON itself does not
  // accept. The space stays in the output.
  EXPECT_EQ(plain_json("[1,\xE3\x80\x80]"), "[1\xE3\x80\x80]");  // Unicode white space before the bracket
  // A comma with nothing behind it closes nothing, so it stays for the parser to judge.
  EXPECT_EQ(plain_json("1,"), "1,");
  // A comment that is not closed runs to the end of the text and leaves the single space that
  // replaces any block comment.
  EXPECT_EQ(plain_json("/* open"), " ");
}

TEST(DevContainerNames, UsersAndVariables) {
  for (const char* good : {"node", "1000:1000", "a.b_c-d", "base"}) EXPECT_TRUE(valid_user(good)) << good;
  for (const char* bad : {"-x", ".x", "a:b:c", "a:", "", "base stage"}) EXPECT_FALSE(valid_user(bad)) << bad;
  // The limit is 64 characters for each part, so 65 is the first length refused.
  EXPECT_FALSE(valid_user(std::string(65, 'a')));
  EXPECT_TRUE(valid_user(std::string(64, 'a')));
  EXPECT_TRUE(valid_env_name("_X9"));
  for (const char* bad : {"", "9LIVES", "MY-VAR", "A=B"}) EXPECT_FALSE(valid_env_name(bad)) << bad;
  const auto control = plain_text("a\x1b", "Dockerfile");
  ASSERT_FALSE(control);
  EXPECT_EQ(control.error(), (SandboxError{.kind = SandboxError::Kind::ControlCharacters, .value = "a\x1b", .what = "Dockerfile"}));
  EXPECT_EQ(control.error().text(), "the Dockerfile \"a\\u{1b}\" holds control characters");
}

// The worktree is a subdirectory of the temporary directory, so a test can also place files next
// to it, outside the repository, for links to reach or for a second worktree.
class DevContainerRead : public ::testing::Test {
 public:
  fs::path work() const { return dir / "work"; }
  void file(const std::string& relative, const std::string& text) { test_support::write_file(work() / relative, text); }
  std::expected<DevContainer, SandboxError> read_it(std::string_view name = ".devcontainer/devcontainer.json") {
    return read(work(), name);
  }
  test_support::TempDir dir;
};

TEST_F(DevContainerRead, AnImageWithItsEnvironmentAndLeftOutSettings) {
  file(".devcontainer/devcontainer.json", R"({
    // the team's container
    "image": " mcr/node:20 ",
    "containerEnv": {"korvale_mode": "x", "HOME2": "${localEnv:HOME}", "A": "1"},
    "privileged": true, "mounts": ["source=/,target=/host,type=bind"], "capAdd": ["SYS_ADMIN"],
    "runArgs": ["--privileged"], "features": {}, "postCreateCommand": null, "remoteUser": "node",
  })");
  auto got = read_it();
  ASSERT_TRUE(got) << got.error().text();
  // The blanks around the image name in the file are trimmed.
  EXPECT_EQ(got->image, Image{RunImage{"mcr/node:20"}});
  EXPECT_EQ(got->env, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}}));
  // The two containerEnv notes come in byte order of the names, where upper case sorts before
  // lower case: HOME2, then korvale_mode. The settings in the last note follow the reader's own
  // table and not the file, so runArgs leads although privileged is written first. An empty object
  // and a null still count as present.
  EXPECT_EQ(got->notes,
            (std::vector<std::string>{
                "containerEnv HOME2 left out (it reads the host)",
                "containerEnv korvale_mode left out (Korvale sets its own)",
                "dev container settings not used in the sandbox: runArgs (would widen the sandbox), privileged (would "
                "widen the sandbox), capAdd (would widen the sandbox), mounts (would widen the sandbox), features "
                "(needs the dev container tools), postCreateCommand (lifecycle commands do not run)"}));
}

TEST_F(DevContainerRead, ABuildStaysInsideTheRepository) {
  file("Dockerfile", "FROM busybox\n");
  // Both an image and a build are given, and the build wins. The paths start at .devcontainer, so
  // ".." is the repository root.
  file(".devcontainer/devcontainer.json", R"({"image": "ignored", "build": {"dockerfile": "../Dockerfile",
    "context": "..", "target": "base", "args": {"B": "2", "A": "1", "H": "${localEnv:HOME}"}, "cacheFrom": null}})");
  auto got = read_it();
  ASSERT_TRUE(got) << got.error().text();
  const auto* build = std::get_if<BuildImage>(&got->image);
  ASSERT_NE(build, nullptr);
  const fs::path root = fs::canonical(work());
  EXPECT_EQ(build->dockerfile, root / "Dockerfile");
  EXPECT_TRUE(build->tag.starts_with("korvale-devcontainer:"));
  EXPECT_EQ(build->tag.size(), std::string("korvale-devcontainer:").size() + 16);
  // Build arguments come sorted by name, A before B although the file has B first, and H is
  // missing because its value refers to the host. The build context is the last argument.
  EXPECT_EQ(build->args,
            (std::vector<std::string>{"build", "--tag", build->tag, "--file", (root / "Dockerfile").string(),
                                      "--build-arg", "A=1", "--build-arg", "B=2", "--target", "base", root.string()}));
  // cacheFrom is null here and is noted all the same, since the key's presence counts and not its
  // value.
  EXPECT_EQ(got->notes, (std::vector<std::string>{
                            "build argument H left out (it reads the host)",
                            "build options and cacheFrom left out (not used in the sandbox)",
                            "building the sandbox image from \"../Dockerfile\" (.devcontainer/devcontainer.json); the "
                            "build has the network, as Docker builds do"}));

  // Another worktree of the same repository builds an image of its own.
  fs::copy(work(), dir / "other", fs::copy_options::recursive);
  // The copied files are identical. The tag differs because it is derived from the worktree's path
  // and the file's name, not from the contents.
  auto other = read(dir / "other", ".devcontainer/devcontainer.json");
  ASSERT_TRUE(other);
  EXPECT_NE(std::get<BuildImage>(other->image).tag, build->tag);
}

TEST_F(DevContainerRead, RefusalsTable) {
  file("Dockerfile", "FROM busybox\n");
  test_support::write_file(dir / "outside" / "secret.json", R"({"image": "a"})");
  struct Case {
    const char* what;
    std::string name;
    // The first three rows leave this empty because the path is refused before the disk is read.
    std::string text;  // the dev container file's contents ("" writes none)
    std::string message;
    SandboxError::Kind kind;
  };
  const std::string dc = ".devcontainer/devcontainer.json";
  using K = SandboxError::Kind;
  const std::vector<Case> cases{
      {"climbs out", ".devcontainer/../x.json", "",
       "the dev container file \".devcontainer/../x.json\" must be a path inside the repository", K::OutsideRepository},
      {"absolute", "/etc/x.json", "", "the dev container file \"/etc/x.json\" must be a path inside the repository",
       K::OutsideRepository},
      {"control", "a\nb", "", "the dev container file \"a\\nb\" holds control characters", K::ControlCharacters},
      {"compose", dc, R"({"dockerComposeFile": "x.yml"})",
       dc + " names no image or Dockerfile (a Docker Compose dev container can't be a sandbox)", K::NoImage},
      {"two up", dc, R"({"build": {"dockerfile": "../../Dockerfile"}})",
       "the Dockerfile \"../../Dockerfile\" must be a path inside the repository", K::OutsideRepository},
      {"bad argument", dc, R"({"build": {"dockerfile": "../Dockerfile", "args": {"A-B": "1"}}})",
       "the build argument \"A-B\" is not a variable name", K::BadBuildArgument},
      {"bad target", dc, R"({"build": {"dockerfile": "../Dockerfile", "target": "base stage"}})",
       "the build target \"base stage\" is not valid", K::BadBuildTarget},
      {"bad env", dc, R"({"image": "a", "containerEnv": {"9X": "1"}})",
       "\"9X\" in containerEnv is not a variable name", K::BadEnvName},
      {"bad user", dc, R"({"image": "a", "containerUser": "-root"})", "the user \"-root\" in " + dc + " is not valid",
       K::BadUser},
      {"control in env", dc, R"({"image": "a", "containerEnv": {"X": "a\u0007"}})",
       "the containerEnv value \"a\\u{7}\" holds control characters", K::ControlCharacters},
  };
  for (const Case& c : cases) {
    // A row's file overwrites the one before it in the same worktree, so every row that gets as
    // far as reading must bring its own text.
    if (!c.text.empty()) file(dc, c.text);
    auto got = read_it(c.name);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().kind, c.kind) << c.what;
    EXPECT_EQ(got.error().text(), c.message) << c.what;
  }
  // A repeated key is an error; neither value silently wins.
  file(dc, R"({"image": "a", "image": "b"})");
  EXPECT_TRUE(read_it().error().text().find("duplicate field `image`") != std::string::npos) << read_it().error().text();
  file(dc, R"({"image": 5})");
  EXPECT_EQ(read_it().error().kind, K::NotDevContainer);
  EXPECT_TRUE(read_it().error().text().starts_with(dc + " is not a dev container file: invalid type"))
      << read_it().error().text();
  // containerEnv may be missing, but an explicit null is refused.
  file(dc, R"({"image": "a", "containerEnv": null})");
  EXPECT_FALSE(read_it());

  // By its words "link.json" lies inside the worktree, so the refusal can come only from following
  // the link to its target.
  fs::create_symlink(dir / "outside" / "secret.json", work() / "link.json");
  EXPECT_EQ(read_it("link.json").error().kind, K::LeadsOutside);
  EXPECT_EQ(read_it("link.json").error().text(),
            "the dev container file \"link.json\" leads outside the repository (through a link)");
  EXPECT_EQ(read_it("missing.json").error().kind, K::PathUnreadable);
  EXPECT_TRUE(
      read_it("missing.json").error().text().starts_with("the dev container file \"missing.json\" cannot be read: "));
}

// A "." part is allowed in the file's path, unlike "..", which is refused wherever it stands.
TEST_F(DevContainerRead, ADotPathIsInside) {
  file(".devcontainer/devcontainer.json", R"({"image": "a"})");
  auto got = read_it("./.devcontainer/devcontainer.json");
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->image, Image{RunImage{"a"}});
}

// None of these directories has to exist, since beside does not ask the disk.
TEST(DevContainerPaths, BesideWorksOnWordsOnly) {
  EXPECT_EQ(*beside("/r", "/r/.devcontainer", "../Dockerfile", "Dockerfile"), fs::path("/r/Dockerfile"));
  // From "a" the walk skips ".", adds "b", drops it again for ".." and adds "c", which gives
  // "/r/a/c".
  EXPECT_EQ(*beside("/r", "/r/a", "./b/../c", "Dockerfile"), fs::path("/r/a/c"));
  // The first ".." uses up "a" and the second has nothing left to drop, so the path would leave
  // the root.
  EXPECT_FALSE(beside("/r", "/r/a", "../../x", "Dockerfile"));
  EXPECT_FALSE(beside("/r", "/r/a", "/x", "Dockerfile"));
  // The value is harmless here; the folder itself lies outside the root.
  EXPECT_FALSE(beside("/r", "/elsewhere", "x", "Dockerfile"));
}

TEST_F(DevContainerRead, TheWrapTakesItsImageEnvAndNotes) {
  file("Dockerfile", "FROM busybox\n");
  file(".devcontainer/devcontainer.json",
       R"({"build": {"dockerfile": "../Dockerfile"}, "containerEnv": {"A": "1"}, "privileged": true})");
  // The blanks around the path are deliberate: read expects a trimmed path, so wrap_with has to
  // trim it first.
  auto got = wrap_with(DockerProfile{.devcontainer = " .devcontainer/devcontainer.json "}, "claude", {}, work(), "n",
                       true, std::nullopt);
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_TRUE(got->build);
  // The build arguments begin "build", "--tag", tag, so the tag has index 2.
  const std::string tag = (*got->build)[2];
  // docker run takes the image directly before the command, and the command here is the single
  // word "claude".
  EXPECT_EQ(got->args.end()[-2], tag);
  EXPECT_EQ(std::ranges::find(got->args, "--privileged"), got->args.end());
  auto env = std::ranges::find(got->args, "A=1");
  ASSERT_NE(env, got->args.end());
  EXPECT_EQ(*(env - 1), "-e");
  // The first note is the one about building the image, which read adds before the note on unused
  // settings.
  ASSERT_EQ(got->notes.size(), 2u);
  EXPECT_EQ(got->notes[1], "dev container settings not used in the sandbox: privileged (would widen the sandbox)");

  // An object that is not closed must fail the whole wrap with the reader's own error, with no
  // fallback to another image.
  file(".devcontainer/devcontainer.json", "{");
  auto bad = wrap_with(DockerProfile{.devcontainer = ".devcontainer/devcontainer.json"}, "claude", {}, work(), "n",
                       true, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, SandboxError::Kind::NotDevContainer);
  EXPECT_TRUE(bad.error().text().starts_with(".devcontainer/devcontainer.json is not a dev container file: "));
}

}  // namespace
}  // namespace sandbox::devcontainer
