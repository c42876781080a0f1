/*
 * Runs program resolution against real files in a temporary folder and compares one string per
 * case. The outcome() helper flattens a result into either the program followed by its arguments
 * or the error text, so success and failure share the same check. One fixture provides two empty
 * folders to use as PATH entries; the other lays out a node_modules tree with a shim and its
 * script. Execute bits, symbolic links and the current folder are part of what is tested, so the
 * cases need a POSIX file system.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "agents/resolve/resolve.h"
#include "test_support/test_support.h"

namespace agents::resolve {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

void make_file(const fs::path& path, const std::string& bytes, fs::perms mode) {
  // Written first and restricted afterwards, because a mode without owner write would stop the
  // write.
  test_support::write_file(path, bytes);
  fs::permissions(path, mode);
}
void make_exe(const fs::path& path) { make_file(path, "#!/bin/sh\n", fs::perms::owner_all); }

std::string outcome(std::string_view program, const std::optional<std::string>& path,
                    const std::optional<std::string>& pathext = std::nullopt) {
  auto r = resolve_launch_in(program, path, pathext);
  if (!r) return r.error().text();
  std::string out = r->program.string();
  for (const auto& a : r->args) out += " " + a;
  return out;
}

class ResolveAlongPath : public ::testing::Test {
 protected:
  TempDir dir;
  // Both paths are built from dir, so dir has to be declared before them: members are initialised
  // in declaration order.
  fs::path a = dir / "a", b = dir / "b";
  void SetUp() override {
    fs::create_directories(a);
    fs::create_directories(b);
  }
};

TEST_F(ResolveAlongPath, OnlyRunnableRegularFilesCount) {
  // Folder a comes first on the PATH and holds a decoy for each name, so a result from b proves
  // that the decoy was skipped and the search went on.
  make_file(a / "plain", "x", fs::perms::owner_read | fs::perms::owner_write);  // no execute bit
  make_exe(b / "plain");
  fs::create_directories(a / "folder");
  make_exe(b / "folder");
  make_exe(b / "target");
  fs::create_symlink(b / "target", a / "linked");
  fs::create_symlink(dir / "nowhere", a / "dangling");
  const std::string path = a.string() + ":" + b.string();
  EXPECT_EQ(outcome("plain", path), (b / "plain").string());
  EXPECT_EQ(outcome("folder", path), (b / "folder").string());
  // The result keeps the link's own path and is not resolved to b/target.
  EXPECT_EQ(outcome("linked", path), (a / "linked").string());
  EXPECT_EQ(outcome("dangling", path), "`dangling` is not installed (it is not on PATH)");
  EXPECT_EQ(outcome("plain", a.string()), "`plain` is not installed (it is not on PATH)");
  EXPECT_EQ(outcome("plain", std::nullopt), "`plain` is not installed (it is not on PATH)");
  // An absolute name needs no PATH at all, but the two checks after this one show that it must
  // still be a runnable regular file.
  EXPECT_EQ(outcome((b / "plain").string(), std::nullopt), (b / "plain").string());
  EXPECT_EQ(outcome((a / "plain").string(), path), "`" + (a / "plain").string() + "` is not installed (it is not on PATH)");
  EXPECT_EQ(outcome((a / "folder").string(), path),
            "`" + (a / "folder").string() + "` is not installed (it is not on PATH)");
}

// An empty or relative entry would find a program in whatever folder the
// desktop happens to stand in.
TEST_F(ResolveAlongPath, EmptyAndRelativeEntriesAreNeverTheCurrentFolder) {
  make_exe(a / "agent");
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back at the end. A failed EXPECT
  // does not leave the test, so the restoring line is still reached.
  fs::current_path(a);
  EXPECT_EQ(outcome("agent", ":"), "`agent` is not installed (it is not on PATH)");
  EXPECT_EQ(outcome("agent", "."), "`agent` is not installed (it is not on PATH)");
  // From inside a, "../a" does lead to the folder holding the program, so the entry is refused for
  // being relative and not for missing its target.
  EXPECT_EQ(outcome("agent", "../a"), "`agent` is not installed (it is not on PATH)");
  // The two empty entries are stepped over and the absolute one after them is still searched.
  EXPECT_EQ(outcome("agent", "::" + a.string()), (a / "agent").string());
  fs::current_path(before);
}

TEST_F(ResolveAlongPath, ScriptsAreReportedNotRun) {
  make_exe(a / "claude.cmd");
  make_file(b / "claude.ps1", "x", fs::perms::owner_read);
  const std::string path = a.string() + ":" + b.string();
  // Both scripts are found, one in each folder, and the message names the first in search order.
  // The list says ".CMD" while the file ends in ".cmd", so the match relies on the spelling
  // env_path::extensions gives back.
  EXPECT_EQ(outcome("claude", path, ".CMD;.ps1"),
            "`claude` is only installed as a script (" + (a / "claude.cmd").string() +
                "); install its native build, or use a Custom command with an interpreter");
  // With extensions the bare name is never tried.
  make_exe(a / "claude");
  EXPECT_EQ(outcome("claude", path, ".EXE;.CMD"),
            "`claude` is only installed as a script (" + (a / "claude.cmd").string() +
                "); install its native build, or use a Custom command with an interpreter");
  // The script in a is met first, yet the executable in the later folder b is returned.
  make_exe(b / "claude.exe");
  EXPECT_EQ(outcome("claude", path, ".EXE;.CMD"), (b / "claude.exe").string());
  // The name brings its own extension, so ".EXE" is not added to it. Comparing the whole
  // SearchResult also proves that claude.ps1 in b was not collected.
  EXPECT_EQ(search("claude.cmd", path, ".EXE"), SearchResult(Scripts{{a / "claude.cmd"}}));
}

TEST(ResolveHasExt, LastDotAfterTheFirstCharacter) {
  EXPECT_TRUE(has_ext("/x/a.CMD", {"cmd"}));
  EXPECT_TRUE(has_ext("a.b.ps1", {"cmd", "ps1"}));
  EXPECT_FALSE(has_ext(".cmd", {"cmd"}));
  // The list holds an empty extension on purpose: it equals what follows the last dot of "..", so
  // this passes only through the special case for that name.
  EXPECT_FALSE(has_ext("..", {""}));
  EXPECT_FALSE(has_ext("cmd", {"cmd"}));
  EXPECT_FALSE(has_ext("a.cmdx", {"cmd"}));
}

// Its last line is the run line. From node_modules/.bin, "..\@scope\cli\bin\cli.js" leads to
// node_modules/@scope/cli/bin/cli.js, the file the fixture writes, so the two must change
// together.
constexpr std::string_view kShim =
    "@ECHO off\r\n"
    "GOTO start\r\n"
    ":find_dp0\r\n"
    "SET dp0=%~dp0\r\n"
    "EXIT /b\r\n"
    ":start\r\n"
    "SETLOCAL\r\n"
    "CALL :find_dp0\r\n"
    "\r\n"
    "IF EXIST \"%dp0%\\node.exe\" (\r\n"
    "  SET \"_prog=%dp0%\\node.exe\"\r\n"
    ") ELSE (\r\n"
    "  SET \"_prog=node\"\r\n"
    "  SET PATHEXT=%PATHEXT:;.JS;=;%\r\n"
    ")\r\n"
    "\r\n"
    "endLocal & goto #_undefined_# 2>NUL || title %COMSPEC% & \"%_prog%\"  \"%dp0%\\..\\@scope\\cli\\bin\\cli.js\" %*\r\n";

// The bin folder stands first on path() and starts without a node.exe; each test adds node where
// it needs it.
class NpmShims : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path bin = dir / "node_modules" / ".bin";
  fs::path script = dir / "node_modules" / "@scope" / "cli" / "bin" / "cli.js";
  fs::path other = dir / "other";
  void SetUp() override {
    fs::create_directories(bin);
    fs::create_directories(other);
    test_support::write_file(script, "console.log(1)\n");
    test_support::write_file(bin / "agent.cmd", std::string(kShim));
  }
  std::string path() const { return bin.string() + ":" + other.string(); }
};

TEST_F(NpmShims, NodeBesideTheShimWinsOverNodeOnPath) {
  make_exe(other / "node.exe");
  // Only the folder other has node.exe at this point, so this takes the PATH search; adding one
  // beside the shim then changes the answer with the same PATH.
  EXPECT_EQ(outcome("agent", path(), ".cmd"), (other / "node.exe").string() + " " + script.string());
  make_exe(bin / "node.exe");
  EXPECT_EQ(outcome("agent", path(), ".cmd"), (bin / "node.exe").string() + " " + script.string());
}

TEST_F(NpmShims, WithoutNodeTheErrorNamesTheShim) {
  EXPECT_EQ(outcome("agent", path(), ".cmd"),
            "`agent` is installed with npm (" + (bin / "agent.cmd").string() +
                "), but Node.js was not found (no node.exe next to it or on PATH); install Node.js");
}

TEST_F(NpmShims, OddShimsAreOnlyScripts) {
  // Node is available throughout, so a case that accepted its shim would yield a node command, not
  // the script-only message.
  make_exe(other / "node.exe");
  const std::string script_only = "`agent` is only installed as a script (" + (bin / "agent.cmd").string() +
                                  "); install its native build, or use a Custom command with an interpreter";
  // Several cases append to the good shim, which shows that one bad part refuses a file that would
  // otherwise be used. In "leaves the folder", two steps up from node_modules/.bin reach the
  // parent of node_modules.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"unknown line", std::string(kShim) + "del /q *\r\n"},
      {"too long", std::string(kShim) + std::string(16384, ' ')},
      {"not utf-8", std::string(kShim) + "\xff\r\n"},
      {"no run line", "@echo off\r\n"},
      {"prog never set", "@SET dp0=%~dp0\r\n\"%_prog%\" \"%dp0%\\..\\@scope\\cli\\bin\\cli.js\" %*\r\n"},
      {"leaves the folder", "node \"%~dp0\\..\\..\\x.js\" %*\r\n"},
      {"two scripts", std::string(kShim) + "node \"%~dp0\\..\\@scope\\cli\\bin\\other.js\" %*\r\n"},
      {"not javascript", "node \"%~dp0\\..\\@scope\\cli\\bin\\cli.sh\" %*\r\n"},
  };
  // Each round overwrites the same agent.cmd, so the expected message stays the same and the label
  // tells which case failed.
  for (const auto& [what, text] : cases) {
    test_support::write_file(bin / "agent.cmd", text);
    EXPECT_EQ(outcome("agent", path(), ".cmd"), script_only) << what;
  }
  // The short form is accepted too: a bare node run line with %~dp0 used directly and a plain line
  // feed at the end.
  test_support::write_file(bin / "agent.cmd", "node \"%~dp0\\..\\@scope\\cli\\bin\\cli.js\" %*\n");
  EXPECT_EQ(outcome("agent", path(), ".cmd"), (other / "node.exe").string() + " " + script.string());
}

}  // namespace
}  // namespace agents::resolve
