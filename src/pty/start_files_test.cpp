/*
 * Tests the start-up files at two levels: table tests call the functions on made-up paths and
 * compare the resulting launch and environment, then a fixture runs real shells in
 * pseudo-terminals against a temporary home. Each real shell prints one line beginning with "PROBE
 * ", which is polled out of a RecordingSink and compared as text with a line built from the
 * expected values. Terminal shells get the probe as typed input, while programs started by name
 * get it as an argument. The probe strings and the text() methods of the expected structs
 * therefore have to agree field by field. Rows run without the files show that the folder really
 * is lost from PATH in the same home.
 */
#include "pty/start_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pty/testing/test_support.h"

namespace pty::start_files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingSink;
using testing::TempDir;

// The whole last path component has to match. "/opt/bash/" ends in an empty component,
// "/usr/bin/env bash" ends in "env bash", and "rbash" and "bash5" merely contain a known name, so
// none of them has a kind.
TEST(StartFiles, TheKindComesFromTheFileNameAlone) {
  const std::pair<std::string, std::optional<Kind>> cases[] = {
      {"/bin/bash", Kind::Bash},
      {"/usr/bin/bash", Kind::Bash},
      {"bash", Kind::Bash},
      {"/bin/sh", Kind::Posix},
      {"/usr/bin/dash", Kind::Posix},
      {"/usr/bin/zsh", Kind::Zsh},
      {"/usr/local/bin/zsh", Kind::Zsh},
      {"/usr/bin/fish", std::nullopt},
      {"/bin/rbash", std::nullopt},
      {"/usr/bin/ksh", std::nullopt},
      {"/opt/bash5", std::nullopt},
      {"/opt/bash/", std::nullopt},
      {"/usr/bin/env bash", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [program, kind] : cases) EXPECT_EQ(kind_of(program), kind) << program;
}

TEST(StartFiles, EachKindIsStartedItsOwnWayAndOthersAsTheyAre) {
  // The space is deliberate input: the expected values below carry it unquoted, because the
  // --init-file path is an argument of its own and sh does not split the value of ENV into words.
  const fs::path dir = "/run/k/start files";
  struct Case {
    std::string name;
    shell::Program shell;
    native::Environment env;
    std::optional<shell::Program> started;
    native::Environment env_after;
  };
  const native::Environment plain = {{"HOME", "/h"}};
  // The login flag of the expected program matters as much as its arguments. Bash goes from true
  // to false, since it ignores --init-file as a login shell, while sh and zsh keep the flag they
  // came with and are steered through the environment alone.
  const std::vector<Case> cases = {
      {"a login bash reads the login file instead",
       {"/bin/bash", {}, true},
       plain,
       shell::Program{"/bin/bash", {"--init-file", "/run/k/start files/bash-login"}, false},
       plain},
      {"a plain bash reads the rc file instead",
       {"/bin/bash", {}, false},
       plain,
       shell::Program{"/bin/bash", {"--init-file", "/run/k/start files/bash-rc"}, false},
       plain},
      {"sh keeps the user's ENV aside",
       {"/bin/sh", {}, true},
       {{"ENV", "/h/.shrc"}},
       shell::Program{"/bin/sh", {}, true},
       {{"ENV", "/run/k/start files/sh-env"}, {"KORVALE_SH_ENV", "/h/.shrc"}}},
      {"sh without an ENV of its own drops a stray keeper",
       {"/usr/bin/dash", {}, false},
       {{"KORVALE_SH_ENV", "/stray"}},
       shell::Program{"/usr/bin/dash", {}, false},
       {{"ENV", "/run/k/start files/sh-env"}}},
      {"zsh keeps the user's ZDOTDIR aside",
       {"/usr/bin/zsh", {}, true},
       {{"ZDOTDIR", "/h/.config/zsh"}},
       shell::Program{"/usr/bin/zsh", {}, true},
       {{"ZDOTDIR", "/run/k/start files/zsh"}, {"KORVALE_ZSH_ZDOTDIR", "/h/.config/zsh"}}},
      {"a shell of another kind", {"/usr/bin/fish", {}, true}, plain, std::nullopt, plain},
      {"a shell with arguments", {"/bin/bash", {"--norc"}, false}, plain, std::nullopt, plain},
  };
  for (const auto& c : cases) {
    // through() edits the environment in place, so each case works on a copy. Comparing the whole
    // environment afterwards also catches a variable that was added or dropped by mistake,
    // including in the cases that return nothing.
    native::Environment env = c.env;
    EXPECT_EQ(through(c.shell, dir, env), c.started) << c.name;
    EXPECT_EQ(env, c.env_after) << c.name;
  }
  // Both refused calls share this one environment, so the single comparison at the end shows that
  // neither left a partial change behind. The second folder is absolute but holds a "$", which sh
  // would expand when it reads ENV.
  native::Environment env = plain;
  EXPECT_FALSE(through({"/bin/bash", {}, true}, "relative/dir", env)) << "a relative folder";
  EXPECT_FALSE(through({"/bin/sh", {}, true}, "/run/$HOME/k", env)) << "ENV would expand it";
  EXPECT_EQ(env, plain);
}

TEST(StartFiles, AProgramsEnvironmentNamesThemForTheShellsItStarts) {
  struct Case {
    std::string name;
    std::filesystem::path dir;
    native::Environment env;
    native::Environment env_after;
  };
  const native::Environment plain = {{"HOME", "/h"}};
  // The keeper variables mirror what the user had at the call. With BASH_ENV set to "~/.bash_env"
  // and a keeper of "stale", the keeper is overwritten with "~/.bash_env", tilde unexpanded; with
  // no BASH_ENV at all the keeper is removed, so that a value from elsewhere is not taken for the
  // user's.
  const std::vector<Case> cases = {
      {"nothing of the user's to keep",
       "/run/k/start files",
       plain,
       {{"HOME", "/h"}, {"BASH_ENV", "/run/k/start files/bash-env"}, {"ZDOTDIR", "/run/k/start files/zsh"}}},
      {"the user's own BASH_ENV and ZDOTDIR kept aside",
       "/run/k",
       {{"BASH_ENV", "~/.bash_env"}, {"ZDOTDIR", "/h/.config/zsh"}, {"KORVALE_BASH_ENV", "stale"}},
       {{"BASH_ENV", "/run/k/bash-env"},
        {"KORVALE_BASH_ENV", "~/.bash_env"},
        {"ZDOTDIR", "/run/k/zsh"},
        {"KORVALE_ZSH_ZDOTDIR", "/h/.config/zsh"}}},
      {"a stale keeper goes when the user has nothing",
       "/run/k",
       {{"KORVALE_BASH_ENV", "stale"}, {"KORVALE_ZSH_ZDOTDIR", "stale"}},
       {{"BASH_ENV", "/run/k/bash-env"}, {"ZDOTDIR", "/run/k/zsh"}}},
      {"bash would expand the folder: only zsh is pointed there",
       "/run/$HOME/k",
       plain,
       {{"HOME", "/h"}, {"ZDOTDIR", "/run/$HOME/k/zsh"}}},
      {"a relative folder changes nothing", "relative/dir", plain, plain},
  };
  for (const auto& c : cases) {
    native::Environment env = c.env;
    for_program(c.dir, env);
    EXPECT_EQ(env, c.env_after) << c.name;
  }
}

// What a shell started through the files shows once it is ready: the tool
// found and run by name, how often its folder is on PATH, which of the
// user's own start-up files ran, and what the shell kept of the user's
// ENV and ZDOTDIR.
struct Seen {
  // The defaults describe a good run in which none of the user's files were read, so a row names
  // just what differs. The tool path and $0 depend on the row and have no useful default.
  std::string tool;
  // What the stub script prints. Rows where the folder is lost set this to an empty string,
  // because the command substitution then captures nothing.
  std::string ran = "korvale-ran";
  // Exactly one: "0" would mean the folder was lost, and "2" that it was put back although it was
  // still there.
  std::string entries = "1";
  std::string profile = "no";  // ~/.profile, or zsh's .zprofile
  std::string rc = "no";       // ~/.bashrc, or zsh's .zshrc
  std::string env = "no";      // the user's ENV file
  std::string zshenv = "no";
  std::string zlogin = "no";
  // A login shell is started with a dash before its name, as "-sh", so $0 tells how the shell was
  // launched. A login bash run through the files shows "/bin/bash" instead, as it is then a plain
  // interactive shell.
  std::string zero;
  std::string env_var = "unset";
  std::string zdotdir = "unset";
  // "no" means .zshrc never ran, while "unset" means it ran with no ZDOTDIR, as it would for a
  // user who has none.
  std::string rc_zdotdir = "no";  // ZDOTDIR while the user's .zshrc ran
  std::string left;               // helpers left behind

  // Has to match the output of kProbe exactly, including field order and spaces; a field added to
  // one needs adding to the other.
  std::string text() const {
    return "PROBE tool=" + tool + " ran=" + ran + " entries=" + entries + " profile=" + profile + " rc=" + rc +
           " env=" + env + " zshenv=" + zshenv + " zlogin=" + zlogin + " zero=" + zero + " ENV=" + env_var +
           " ZDOTDIR=" + zdotdir + " rc_zdotdir=" + rc_zdotdir + " left=" + left;
  }
};

// The terminal echoes typed input, so the word is split as "PRO""BE": the echo does not contain
// "PROBE ", and only the output matches the search. PATH is cut into lines and counted with grep
// -xF, which compares whole lines literally, as the folder name holds characters that are special
// in patterns. The ${X-no} form, without a colon, replaces only an unset variable, so one that is
// set but empty shows up as empty. The final newline submits the command.
constexpr std::string_view kProbe =
    "echo \"PRO\"\"BE tool=$(command -v korvale) ran=$(korvale) "
    "entries=$(printf '%s\\n' \"$PATH\" | tr : '\\n' | grep -cxF -- \"$TOOL_DIR\") "
    "profile=${FROM_PROFILE-no} rc=${FROM_RC-no} env=${FROM_ENV-no} zshenv=${FROM_ZSHENV-no} "
    "zlogin=${FROM_ZLOGIN-no} zero=$0 ENV=${ENV-unset} ZDOTDIR=${ZDOTDIR-unset} rc_zdotdir=${RC_ZDOTDIR-no} "
    "left=${KORVALE_SH_ENV-}${KORVALE_ZSH_ZDOTDIR-}${__korvale_zsh-}${__korvale_zdotdir-}\"\n";

// A stock home with a line in each of the user's start-up files, the tool
// in a folder whose name a shell would mangle if it were not quoted, and
// the start-up files written as the service writes them.
class RealShells : public ::testing::Test {
 protected:
  // The marker variables set in these files are not exported, so a "yes" in the probe line means
  // that the very shell running the probe read the file, not a parent of it.
  void SetUp() override {
    test_support::stock_home(home_);
    // Appended rather than written anew, so the stock content still runs before the marker.
    append(home_ / ".profile", "FROM_PROFILE=yes\n");
    append(home_ / ".bashrc", "FROM_RC=yes\n");
    test_support::write_file(home_ / ".shrc", "FROM_ENV=yes\n");
    // Debian's zsh reads no /etc/profile; many users have their .zprofile
    // read it, which sets PATH anew as in a login sh.
    for (const fs::path& zdot : {home_, zdotdir_}) {
      test_support::write_file(zdot / ".zshenv", "FROM_ZSHENV=yes\n");
      test_support::write_file(zdot / ".zprofile", "emulate sh -c '. /etc/profile'\nFROM_PROFILE=yes\n");
      // Records ZDOTDIR at the moment the user's file runs, which the value seen at the prompt
      // cannot show: it may have been handed back only later.
      test_support::write_file(zdot / ".zshrc", "FROM_RC=yes\nRC_ZDOTDIR=${ZDOTDIR-unset}\n");
      test_support::write_file(zdot / ".zlogin", "FROM_ZLOGIN=yes\n");
    }
    test_support::write_file(tool_dir_ / "korvale", "#!/bin/sh\necho korvale-ran\n");
    ASSERT_EQ(::chmod((tool_dir_ / "korvale").c_str(), 0755), 0);

    // The order matters: the folder first, then its sub-folders, then the files, since a name such
    // as "zsh/.zshrc" needs its sub-folder to exist.
    ASSERT_EQ(::mkdir(files_.c_str(), 0700), 0);
    for (const auto& folder : folders()) ASSERT_EQ(::mkdir((files_ / folder).c_str(), 0700), 0);
    for (const auto& file : keeping_on_path(tool_dir_.string()))
      test_support::write_file(files_ / file.name, file.text);
  }

  static void append(const fs::path& path, const std::string& line) {
    test_support::write_file(path, test_support::read_text(path) + line);
  }

  // Starts `shell` as a terminal's default program, with or without the
  // start-up files, and returns what the probe printed.
  std::string probe(const shell::Program& shell, bool with_files, const native::Environment& extra) {
    // The environment is built on that of the test process; HOME, PATH and TOOL_DIR are then set
    // for the shell. PATH starts with the tool's folder in front, so a run where it is missing at
    // the end shows that a start-up file dropped it.
    TerminalLaunch launch = testing::launch_here();
    launch.default_shell = shell;
    if (with_files) launch.start_files = files_;
    launch.cwd = home_.string();
    launch.env = {
        {"HOME", home_.string()}, {"PATH", tool_dir_.string() + ":/usr/bin:/bin"}, {"TOOL_DIR", tool_dir_.string()}};
    launch.env.insert(launch.env.end(), extra.begin(), extra.end());
    // Whoever runs the tests may have these set, and a leftover would change which files the
    // shells read. The rows that pass ENV or ZDOTDIR in `extra` still expect them to reach the
    // shell.
    launch.env_remove = {"ENV", "ZDOTDIR", "BASH_ENV", "KORVALE_SH_ENV", "KORVALE_ZSH_ZDOTDIR"};
    launch.cols = 400;
    launch.rows = 24;
    // Declared before the session, so it is destroyed after it.
    SessionThreads threads;
    auto sink = std::make_shared<RecordingSink>();
    auto session = PtySession::spawn(std::move(launch), sink, threads);
    if (!session) return "spawn failed: " + session.error().text();
    // Queued without waiting for a prompt. The shell reads its commands after its start-up files,
    // so the probe reports the state those files left.
    if (!(*session)->enqueue(std::vector<std::uint8_t>(kProbe.begin(), kProbe.end()), false)) return "not running";
    // Output arrives in pieces, so a line counts only once its end is there; until then the search
    // yields nothing and is repeated. The end is "\r\n" because the terminal turns the newline
    // that echo writes into that pair.
    const auto line = [&]() -> std::optional<std::string> {
      const std::string text = sink->text();
      const size_t at = text.find("PROBE ");
      if (at == std::string::npos) return std::nullopt;
      const size_t end = text.find("\r\n", at);
      if (end == std::string::npos) return std::nullopt;
      return text.substr(at, end - at);
    };
    // Failures are returned as text in place of the probe line, so the caller's comparison fails
    // and prints what the shell really said.
    if (!test_support::wait_until([&] { return line().has_value(); }, 30s)) return "no probe line in: " + sink->text();
    return *line();
  }

  // Starts `program` by name, as a terminal runs an agent, with or without
  // the start-up files, and returns the first line it printed that begins
  // with "PROBE ".
  std::string run_program(const std::string& program, std::vector<std::string> args, bool with_files,
                          const native::Environment& extra) {
    // Sets a program and arguments instead of a default shell and types nothing: the probe travels
    // in `args`, and the child may be gone before the line is looked for. The sink keeps all its
    // text, so the line is still found.
    TerminalLaunch launch = testing::launch_here();
    launch.program = program;
    launch.args = std::move(args);
    if (with_files) launch.start_files = files_;
    launch.cwd = home_.string();
    launch.env = {
        {"HOME", home_.string()}, {"PATH", tool_dir_.string() + ":/usr/bin:/bin"}, {"TOOL_DIR", tool_dir_.string()}};
    launch.env.insert(launch.env.end(), extra.begin(), extra.end());
    // KORVALE_BASH_ENV is cleared as well, because the command probe prints it as "kept" and an
    // inherited value would show there.
    launch.env_remove = {"ENV", "ZDOTDIR", "BASH_ENV", "KORVALE_SH_ENV", "KORVALE_ZSH_ZDOTDIR", "KORVALE_BASH_ENV"};
    launch.cols = 400;
    launch.rows = 24;
    SessionThreads threads;
    auto sink = std::make_shared<RecordingSink>();
    auto session = PtySession::spawn(std::move(launch), sink, threads);
    if (!session) return "spawn failed: " + session.error().text();
    const auto line = [&]() -> std::optional<std::string> {
      const std::string text = sink->text();
      const size_t at = text.find("PROBE ");
      if (at == std::string::npos) return std::nullopt;
      const size_t end = text.find("\r\n", at);
      if (end == std::string::npos) return std::nullopt;
      return text.substr(at, end - at);
    };
    if (!test_support::wait_until([&] { return line().has_value(); }, 30s)) return "no probe line in: " + sink->text();
    return *line();
  }

  // Members are initialized in the order they are declared, and the paths below are built from
  // this one and from home_, so they have to stay after it.
  TempDir temp_;
  const fs::path home_ = temp_ / "home";
  const fs::path zdotdir_ = home_ / ".config" / "zsh";
  // Quotes, spaces, "$x" and "*" each break a different kind of missing quoting: word splitting,
  // expansion or globbing. There is no ':' because a PATH entry cannot hold one.
  const fs::path tool_dir_ = temp_ / "tool 'q' $x *";
  const fs::path files_ = temp_ / "start files";
};

// `seen` is the expected result, compared in full; `env` is added to the launch environment for
// that row alone.
struct Row {
  std::string name;
  shell::Program shell;
  bool with_files = true;
  native::Environment env;
  Seen seen;
};

TEST_F(RealShells, BashAndShKeepTheToolOnPathAndReadTheUsersOwnFiles) {
  const std::string tool = (tool_dir_ / "korvale").string();
  const std::string shrc = (home_ / ".shrc").string();
  // Bash does not read ~/.bashrc by itself as a login shell, so rc=yes in the login row without
  // the files comes by way of the profile files. The row with the files expects the same, which
  // shows that the substitute reads what the real login shell reads.
  const std::vector<Row> rows = {
      {.name = "a login bash",
       .shell = {"/bin/bash", {}, true},
       .seen = {.tool = tool, .profile = "yes", .rc = "yes", .zero = "/bin/bash"}},
      {.name = "a plain bash",
       .shell = {"/bin/bash", {}, false},
       .seen = {.tool = tool, .rc = "yes", .zero = "/bin/bash"}},
      {.name = "a login sh with an ENV of its own",
       .shell = {"/bin/sh", {}, true},
       .env = {{"ENV", shrc}},
       .seen = {.tool = tool, .profile = "yes", .env = "yes", .zero = "-sh", .env_var = shrc}},
      {.name = "a login dash without one",
       .shell = {"/usr/bin/dash", {}, true},
       .seen = {.tool = tool, .profile = "yes", .zero = "-dash"}},
      {.name = "a plain sh", .shell = {"/bin/sh", {}, false}, .seen = {.tool = tool, .zero = "/bin/sh"}},
      // Without the files a login shell's /etc/profile drops the folder.
      {.name = "a login bash without the files",
       .shell = {"/bin/bash", {}, true},
       .with_files = false,
       .seen = {.tool = "", .ran = "", .entries = "0", .profile = "yes", .rc = "yes", .zero = "-bash"}},
      {.name = "a login sh without the files",
       .shell = {"/bin/sh", {}, true},
       .with_files = false,
       .seen = {.tool = "", .ran = "", .entries = "0", .profile = "yes", .zero = "-sh"}},
  };
  for (const auto& row : rows) EXPECT_EQ(probe(row.shell, row.with_files, row.env), row.seen.text()) << row.name;
}

// What a command shows that a program started by name ran in a shell of
// its own: where the tool was found, how often its folder is on PATH, and
// which of the user's files ran, with what BASH_ENV and ZDOTDIR it was left.
constexpr std::string_view kCommandProbe =
    "echo \"PRO\"\"BE tool=$(command -v korvale) "
    "entries=$(printf '%s\\n' \"$PATH\" | tr : '\\n' | grep -cxF -- \"$TOOL_DIR\") "
    "profile=${FROM_PROFILE-no} bash_env=${FROM_BASH_ENV-no} BASH_ENV=${BASH_ENV-unset} "
    "kept=${KORVALE_BASH_ENV-none} ZDOTDIR=${ZDOTDIR-unset} "
    "left=${KORVALE_ZSH_ZDOTDIR-}${__korvale_zsh-}${__korvale_zdotdir-}\"";

// Like Seen, but for a command run without a prompt. text() ends in a bare "left=", so any helper
// variable still set in the shell makes the comparison fail.
struct CommandSeen {
  std::string tool;
  std::string entries = "1";
  std::string profile = "no";   // ~/.profile, or zsh's .zprofile
  std::string bash_env = "no";  // the user's BASH_ENV file
  std::string bash_env_var = "unset";
  // Stays set in the shell, unlike the zsh helpers, so that a further bash started from it can
  // still find the user's own file.
  std::string kept = "none";  // the user's BASH_ENV, kept aside
  std::string zdotdir = "unset";

  std::string text() const {
    return "PROBE tool=" + tool + " entries=" + entries + " profile=" + profile + " bash_env=" + bash_env +
           " BASH_ENV=" + bash_env_var + " kept=" + kept + " ZDOTDIR=" + zdotdir + " left=";
  }
};

TEST_F(RealShells, TheLoginShellsOfAProgramStartedByNameKeepTheToolOnPath) {
  const std::string tool = (tool_dir_ / "korvale").string();
  const std::string ours = (files_ / "bash-env").string();
  const std::string our_zsh = (files_ / "zsh").string();
  const fs::path user_bash_env = home_ / ".bash_env";
  test_support::write_file(user_bash_env, "FROM_BASH_ENV=yes\n");
  const std::string probe(kCommandProbe);
  struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    bool with_files = true;
    native::Environment env;
    CommandSeen seen;
  };
  // BASH_ENV still names our file after the shell has read it, in contrast to a terminal's ENV,
  // which is handed back. ZDOTDIR also stays ours in these rows, because only zsh's own files
  // restore it and no zsh runs here.
  const std::vector<Case> cases = {
      // An agent's `bash -lc <command>`: /etc/profile sets PATH anew.
      {"a login bash's command", "/bin/bash", {"-lc", probe}, true, {},
       {.tool = tool, .profile = "yes", .bash_env_var = ours, .zdotdir = our_zsh}},
      {"a login bash's command without the files", "/bin/bash", {"-lc", probe}, false, {},
       {.tool = "", .entries = "0", .profile = "yes"}},
      {"the user's own BASH_ENV is read too", "/bin/bash", {"-lc", probe}, true,
       {{"BASH_ENV", user_bash_env.string()}},
       {.tool = tool,
        .profile = "yes",
        .bash_env = "yes",
        .bash_env_var = ours,
        .kept = user_bash_env.string(),
        .zdotdir = our_zsh}},
      {"a bash command that is no login shell", "/bin/bash", {"-c", probe}, true, {},
       {.tool = tool, .bash_env_var = ours, .zdotdir = our_zsh}},
      // A wrapper script that is a bash script itself hands the file on.
      {"a login bash started by a bash script", "/bin/bash", {"-c", "exec /bin/bash -lc \"$PROBE\""}, true,
       {{"PROBE", probe}}, {.tool = tool, .profile = "yes", .bash_env_var = ours, .zdotdir = our_zsh}},
      // sh reads no file here: PATH stays as it was handed down.
      {"an sh command", "/bin/sh", {"-c", probe}, true, {},
       {.tool = tool, .bash_env_var = ours, .zdotdir = our_zsh}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_program(c.program, c.args, c.with_files, c.env), c.seen.text()) << c.name;
  }
}

// A login zsh running a command is not interactive and skips .zshrc, so this covers ZDOTDIR being
// handed back when that file never runs. BASH_ENV stays ours, since zsh makes no use of it.
TEST_F(RealShells, TheLoginZshOfAProgramStartedByNameKeepsTheToolOnPath) {
  const std::string zsh = "/bin/zsh";
  // Skipped rather than failed, so the suite can run on a machine without zsh.
  if (!fs::exists(zsh)) GTEST_SKIP() << "zsh is not installed";
  const std::string tool = (tool_dir_ / "korvale").string();
  const std::string ours = (files_ / "bash-env").string();
  const std::string probe(kCommandProbe);
  const std::string zdot = zdotdir_.string();
  EXPECT_EQ(run_program(zsh, {"-lc", probe}, true, {{"ZDOTDIR", zdot}}),
            (CommandSeen{.tool = tool, .profile = "yes", .bash_env_var = ours, .zdotdir = zdot}.text()));
  EXPECT_EQ(run_program(zsh, {"-lc", probe}, false, {{"ZDOTDIR", zdot}}),
            (CommandSeen{.tool = "", .entries = "0", .profile = "yes", .zdotdir = zdot}.text()));
}

TEST_F(RealShells, ZshKeepsTheToolOnPathAndReadsTheUsersOwnFilesWhereTheyAre) {
  const std::string zsh = "/bin/zsh";
  if (!fs::exists(zsh)) GTEST_SKIP() << "zsh is not installed";
  const std::string tool = (tool_dir_ / "korvale").string();
  const std::string zdot = zdotdir_.string();
  // Which file is read last depends on the shell: .zlogin for a login zsh, .zshrc for a plain
  // interactive one. Both have to end with ZDOTDIR as the user had it, and an empty `left` shows
  // that the helpers were cleared on either path. In the HOME row ZDOTDIR must end up unset, not
  // empty, which the probe tells apart.
  const std::vector<Row> rows = {
      {.name = "a login zsh with a ZDOTDIR",
       .shell = {zsh, {}, true},
       .env = {{"ZDOTDIR", zdot}},
       .seen = {.tool = tool,
                .profile = "yes",
                .rc = "yes",
                .zshenv = "yes",
                .zlogin = "yes",
                .zero = "-zsh",
                .zdotdir = zdot,
                .rc_zdotdir = zdot}},
      {.name = "a login zsh reading its files from HOME",
       .shell = {zsh, {}, true},
       .seen = {.tool = tool,
                .profile = "yes",
                .rc = "yes",
                .zshenv = "yes",
                .zlogin = "yes",
                .zero = "-zsh",
                .rc_zdotdir = "unset"}},
      {.name = "a plain zsh",
       .shell = {zsh, {}, false},
       .env = {{"ZDOTDIR", zdot}},
       .seen = {.tool = tool, .rc = "yes", .zshenv = "yes", .zero = zsh, .zdotdir = zdot, .rc_zdotdir = zdot}},
      {.name = "a login zsh without the files",
       .shell = {zsh, {}, true},
       .with_files = false,
       .env = {{"ZDOTDIR", zdot}},
       .seen = {.tool = "",
                .ran = "",
                .entries = "0",
                .profile = "yes",
                .rc = "yes",
                .zshenv = "yes",
                .zlogin = "yes",
                .zero = "-zsh",
                .zdotdir = zdot,
                .rc_zdotdir = zdot}},
  };
  for (const auto& row : rows) EXPECT_EQ(probe(row.shell, row.with_files, row.env), row.seen.text()) << row.name;
}

}  // namespace
}  // namespace pty::start_files
