/*
 * Pins how the text of .korvale/layers.toml becomes a LayerConfig, first through parse_config on
 * strings, then through load_config on real folders. Both hand back either a value or a
 * LayerError, so most cases assert which one is held before they reach into it. Error texts are
 * compared literally, in whole or in part, so rewording a message breaks cases here. The
 * load_config cases share one temporary project until the last, and each state of the file there
 * has to be cleared or overwritten before the next.
 */
#include "layers/setup/config.h"

#include <fstream>

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace layers::setup {
namespace {

TEST(LayersConfig, DefaultsAndWhatTheFileSets) {
  const LayerConfig defaults;
  EXPECT_EQ(defaults.copy, std::vector<std::string>{".env*"});
  // A result that holds an error compares unequal to a plain config, so these two lines also prove
  // that the parse succeeded.
  EXPECT_EQ(parse_config(""), defaults);
  // Unknown keys and tables at the top level are ignored, while an unknown field inside [database]
  // or [sandbox] is refused in the next test.
  EXPECT_EQ(parse_config("misspelt = [1, 2]\n[other]\nx = 1\n"), defaults);

  // A written empty list replaces the default {".env*"} and does not fall back to it.
  auto empty_copy = parse_config("copy = []\n");
  ASSERT_TRUE(empty_copy);
  EXPECT_TRUE(empty_copy->copy.empty());

  // The bare table header is enough to engage the optional, with every field at its default.
  auto sandbox = parse_config("[sandbox]\n");
  ASSERT_TRUE(sandbox);
  ASSERT_TRUE(sandbox->sandbox);
  EXPECT_EQ(*sandbox->sandbox, DockerProfile{});

  auto database = parse_config("[database]\ncreate = \"make db\"\n");
  ASSERT_TRUE(database && database->database);
  EXPECT_EQ(database->database->env, "DATABASE_URL");
  EXPECT_FALSE(database->database->delete_);

  auto full = parse_config(
      "setup = \"npm ci\"\nports = [\"web\"]\ncheck = \"make\"\ntest = \"make test\"\ntest_timeout = 0\n"
      "[sandbox]\nimage = \"img\"\nnetwork = \"bridge\"\nenv = [\"TOKEN\"]\n");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->test_timeout, 0u);
  EXPECT_EQ(full->sandbox->network, Network::Bridge);
  EXPECT_EQ(full->sandbox->env, std::vector<std::string>{"TOKEN"});

  // An array fills the hook's fields by position, so its one element becomes `create`; an empty
  // array is refused below.
  auto positional = parse_config("database = [\"make db\"]\n");
  ASSERT_TRUE(positional && positional->database);
  EXPECT_EQ(positional->database->create, "make db");
}

TEST(LayersConfig, RefusalsNameTheFaultMetFirst) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"[database]\ncreate = \"x\"\nother = 1\n", "unknown field `other`, expected one of `create`, `delete`, `env`"},
      {"[sandbox]\nimages = \"x\"\n", "unknown field `images`, expected one of `image`, `devcontainer`, `network`, `env`"},
      {"[database]\ndelete = \"x\"\n", "missing field `create`"},
      {"[sandbox]\nnetwork = \"Bridge\"\n", "unknown variant `Bridge`, expected `none` or `bridge`"},
      {"test_timeout = -1\n", "invalid value: integer `-1`, expected u64"},
      {"test_timeout = 1.5\n", "invalid type: floating point `1.5`, expected u64"},
      {"copy = \".env\"\n", "invalid type: string \".env\", expected a sequence"},
      {"setup = [\"a\", \"b\"]\n", "invalid type: sequence, expected a string"},
      {"database = []\n", "invalid length 0, expected struct DatabaseHook with 3 elements"},
      {"sandbox = 3\n", "invalid type: integer `3`, expected struct DockerProfile"},
      // Keys are visited in byte order: `copy` comes before `setup`.
      {"setup = 1\ncopy = 2\n", "invalid type: integer `2`, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto config = parse_config(c.text);
    ASSERT_FALSE(config) << c.text;
    ASSERT_TRUE(config.error().as<LayerError::Config>()) << c.text;
    EXPECT_EQ(config.error().as<LayerError::Config>()->kind, LayerError::Config::Kind::Invalid) << c.text;
    EXPECT_TRUE(config.error().text().starts_with(".korvale/layers.toml is invalid: ")) << config.error().text();
    EXPECT_NE(config.error().text().find(c.message), std::string::npos) << c.text << " gave " << config.error().text();
  }
  auto syntax = parse_config("a = \n");
  ASSERT_FALSE(syntax);
  EXPECT_NE(syntax.error().text().find("TOML parse error at line 1"), std::string::npos) << syntax.error().text();
  // A repeated key is refused; the later value does not win.
  EXPECT_FALSE(parse_config("a = 1\na = 2\n"));
}

TEST(LayersConfig, LoadReadsTheProjectsFileAndNamesItRelatively) {
  test_support::TempDir project;
  // A project without the file gives the defaults, not an error.
  EXPECT_EQ(load_config(project.path()), LayerConfig{});

  // A folder in the file's place exists but cannot be read as text, so it must not pass for a
  // missing file.
  std::filesystem::create_directories(project.path() / ".korvale" / "layers.toml");
  auto folder = load_config(project.path());
  ASSERT_FALSE(folder);
  ASSERT_TRUE(folder.error().as<LayerError::Config>());
  EXPECT_EQ(folder.error().as<LayerError::Config>()->kind, LayerError::Config::Kind::Unreadable);
  EXPECT_TRUE(folder.error().text().starts_with("cannot read .korvale/layers.toml: ")) << folder.error().text();
  EXPECT_EQ(folder.error().text().find(project.path().string()), std::string::npos);
  // The folder has to go before a file of the same name can be written; .korvale itself stays.
  std::filesystem::remove(project.path() / ".korvale" / "layers.toml");

  // The byte 0xff never occurs in valid UTF-8. The unnamed stream is destroyed at the end of the
  // statement, which puts the bytes on disk before load_config reads them.
  std::ofstream(project.path() / ".korvale" / "layers.toml") << "[sandbox]\nimage = \"\xff\"\n";
  EXPECT_EQ(load_config(project.path()).error().text(),
            "cannot read .korvale/layers.toml: stream did not contain valid UTF-8");

  std::ofstream(project.path() / ".korvale" / "layers.toml") << "[sandbox]\nimage = \"node\"\n";
  auto config = load_config(project.path());
  ASSERT_TRUE(config && config->sandbox);
  EXPECT_EQ(config->sandbox->image, "node");

  // With .korvale a regular file, the lookup fails with "not a directory" instead of "no such
  // file", and that must be reported, not answered with defaults.
  test_support::TempDir file_in_the_way;
  std::ofstream(file_in_the_way.path() / ".korvale") << "x";
  auto blocked = load_config(file_in_the_way.path());
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().text().starts_with("cannot read .korvale/layers.toml: ")) << blocked.error().text();
}

}  // namespace
}  // namespace layers::setup
