#include "platform/ignore/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/ignore/walk.h"
#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace ignore {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// git with no user or system configuration, so that no global excludes file
// of this machine takes part.
sys::Output git(const fs::path& dir, std::vector<std::string> args, std::string input = {}) {
  sys::Command command;
  command.program = "git";
  command.args = std::move(args);
  command.cwd = dir.string();
  command.env = {{"GIT_CONFIG_NOSYSTEM", "1"},
                 {"GIT_CONFIG_GLOBAL", "/dev/null"},
                 {"HOME", dir.string()},
                 {"XDG_CONFIG_HOME", (dir / ".no-config").string()},
                 {"LC_ALL", "C"}};
  if (!input.empty()) {
    command.stdin_mode = sys::StdinMode::Pipe;
    command.stdin_data = std::move(input);
  }
  auto out = sys::run(command);
  EXPECT_TRUE(out.has_value());
  return out ? *out : sys::Output{};
}

// The paths (among `paths`) that git calls ignored.
std::vector<std::string> git_ignored(const fs::path& repo, const std::vector<std::string>& paths) {
  std::string input;
  for (const auto& p : paths) input += p + '\0';
  const auto out = git(repo, {"check-ignore", "--no-index", "--stdin", "-z", "-v", "-n"}, input);
  std::vector<std::string> fields;
  std::string current;
  for (char c : out.stdout_data) {
    if (c == '\0') {
      fields.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  std::vector<std::string> ignored;
  for (std::size_t i = 0; i + 3 < fields.size(); i += 4) {
    const std::string& source = fields[i];
    const std::string& pattern = fields[i + 2];
    if (!source.empty() && !pattern.starts_with("!")) ignored.push_back(fields[i + 3]);
  }
  std::sort(ignored.begin(), ignored.end());
  return ignored;
}

struct Table {
  const char* name;
  std::map<std::string, std::string> ignore_files;  // path -> content
  std::vector<std::string> paths;                   // "x/" is a folder
};

TEST(IgnoreRules, AgreeWithGitCheckIgnore) {
  const Table tables[] = {
      {"negation", {{".gitignore", "*.log\n!keep.log\n"}}, {"a.log", "keep.log", "sub/b.log", "sub/keep.log", "a.txt"}},
      {"folders only", {{".gitignore", "build/\n"}}, {"build/", "build/x.o", "sub/build/", "other/build", "builder/"}},
      {"anchored",
       {{".gitignore", "/root.txt\nsub/only.txt\ndoc/*.txt\n"}},
       {"root.txt", "sub/root.txt", "sub/only.txt", "x/sub/only.txt", "doc/a.txt", "doc/sub/b.txt"}},
      {"double stars",
       {{".gitignore", "**/deep\nlogs/**\na/**/z\n"}},
       {"deep", "q/deep", "q/r/deep/", "logs/x", "logs/y/z", "a/z", "a/b/z", "a/b/c/z", "b/z"}},
      {"deeper files win",
       {{".gitignore", "*.tmp\n"}, {"sub/.gitignore", "!*.tmp\n"}},
       {"x.tmp", "sub/x.tmp", "sub/deeper/y.tmp", "other/z.tmp"}},
      {"no way back from an ignored folder",
       {{".gitignore", "dir/\n!dir/keep\n"}},
       {"dir/", "dir/keep", "dir/other", "dir2/keep"}},
      {"info exclude is below the gitignore files",
       {{".git/info/exclude", "secret*\n"}, {".gitignore", "!secret.pub\n"}},
       {"secret.key", "secret.pub", "sub/secret.txt"}},
      {"escapes and blanks",
       {{".gitignore", "\\#hash\n\\!bang\ntrail\\ \nspaces   \n# comment\n"}},
       {"#hash", "!bang", "trail ", "spaces", "# comment"}},
      {"sets",
       {{".gitignore", "[abc].txt\n[!x]y.md\nfile[0-9].c\n?.q\n"}},
       {"a.txt", "d.txt", "zy.md", "xy.md", "file5.c", "filea.c", "b.q", "bb.q"}},
      {"allow list", {{".gitignore", "*\n!*/\n!*.c\n"}}, {"src/", "src/a.c", "src/a.h", "top.c", "top.h"}},
      {"line ends", {{".gitignore", "crlf.txt\r\n*.bak\r\n"}}, {"crlf.txt", "x.bak", "x.bakk"}},
  };
  for (const auto& table : tables) {
    SCOPED_TRACE(table.name);
    TempDir repo;
    git(repo.path(), {"init", "-q", "."});
    for (const auto& [path, content] : table.ignore_files) write_file(repo / path, content);
    std::vector<std::string> plain;
    for (std::string path : table.paths) {
      const bool dir = path.ends_with('/');
      if (dir) path.pop_back();
      if (dir) {
        fs::create_directories(repo / path);
      } else {
        write_file(repo / path, "x");
      }
      plain.push_back(path);
    }
    const auto expected = git_ignored(repo.path(), plain);
    EXPECT_FALSE(expected.empty()) << "every table ignores something";
    std::vector<std::string> ours;
    for (const auto& path : plain) {
      const fs::path full = repo / path;
      const auto rules = Rules::for_folder(full.parent_path());
      if (rules.ignored_with_parents(full.string(), fs::is_directory(full))) ours.push_back(path);
    }
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, expected);

    // The walker lists exactly the top-level entries git does not ignore.
    std::vector<std::string> listed;
    ASSERT_FALSE(walk_children(repo.path(), [&](Child c) {
      listed.push_back(c.name);
      return true;
    }));
    std::vector<std::string> tops;
    for (const auto& entry : fs::directory_iterator(repo.path())) tops.push_back(entry.path().filename().string());
    std::vector<std::string> visible;
    const auto ignored_tops = git_ignored(repo.path(), tops);
    for (const auto& top : tops) {
      if (!std::binary_search(ignored_tops.begin(), ignored_tops.end(), top)) visible.push_back(top);
    }
    std::sort(listed.begin(), listed.end());
    std::sort(visible.begin(), visible.end());
    EXPECT_EQ(listed, visible);
  }
}

std::vector<std::string> walk_sorted(const fs::path& folder) {
  std::vector<std::string> names;
  EXPECT_FALSE(walk_children(folder, [&](Child c) {
    names.push_back(c.name + (c.kind == Kind::Dir ? "/" : c.kind == Kind::Symlink ? "@" : ""));
    return true;
  }));
  std::sort(names.begin(), names.end());
  return names;
}

TEST(IgnoreRules, DotIgnoreFilesRankAboveGitignoreAndReachAboveTheRepository) {
  TempDir outer;
  write_file(outer / ".ignore", "*.draft\n");
  const fs::path repo = outer / "repo";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "."});
  write_file(repo / ".gitignore", "*.bin\n");
  write_file(repo / ".ignore", "!keep.bin\n");
  for (const char* name : {"a.bin", "keep.bin", "notes.draft", "main.c"}) write_file(repo / name, "x");
  EXPECT_EQ(walk_sorted(repo), (std::vector<std::string>{".git/", ".gitignore", ".ignore", "keep.bin", "main.c"}));
}

TEST(IgnoreRules, GitignoreFilesAboveTheRepositoryTopDoNotApply) {
  TempDir outer;
  write_file(outer / ".gitignore", "*.c\n");
  const fs::path repo = outer / "repo";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "."});
  write_file(repo / "main.c", "x");
  EXPECT_EQ(walk_sorted(repo), (std::vector<std::string>{".git/", "main.c"}));
}

TEST(IgnoreRules, WithoutARepositoryEveryGitignoreAboveApplies) {
  TempDir outer;
  write_file(outer / ".gitignore", "*.c\nlinks/\n");
  const fs::path plain = outer / "plain";
  write_file(plain / "main.c", "x");
  write_file(plain / "main.h", "x");
  fs::create_directories(plain / "real");
  fs::create_symlink(plain / "real", plain / "links");
  // "links/" asks for a folder; an unfollowed link is none.
  EXPECT_EQ(walk_sorted(plain), (std::vector<std::string>{"links@", "main.h", "real/"}));
}

TEST(IgnoreRules, AWorktreeFileLeadsToTheSharedExcludeFile) {
  TempDir dir;
  const fs::path main = dir / "main";
  fs::create_directories(main);
  git(main, {"init", "-q", "."});
  git(main, {"-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m", "one"});
  write_file(main / ".git/info/exclude", "*.secret\n");
  const auto added = git(main, {"worktree", "add", "-q", (dir / "wt").string()});
  ASSERT_TRUE(added.status.success()) << added.stderr_data;
  write_file(dir / "wt/a.secret", "x");
  write_file(dir / "wt/a.txt", "x");
  EXPECT_EQ(walk_sorted(dir / "wt"), (std::vector<std::string>{".git", "a.txt"}));
}

TEST(IgnoreWalk, AFolderThatCannotBeOpenedIsAnError) {
  TempDir dir;
  EXPECT_TRUE(walk_children(dir / "missing", [](Child) { return true; }));
}

}  // namespace
}  // namespace ignore
