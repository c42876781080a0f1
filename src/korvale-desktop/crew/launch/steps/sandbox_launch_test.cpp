// Sandboxed agent starts through a stand-in container engine: a "docker"
// script first on the launch's search path that records its arguments and
// environment and then runs the agent command itself, as the engine would
// inside the container.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "korvale-desktop/crew/sandbox_trust/sandbox_trust.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::launch {
namespace {

namespace fs = std::filesystem;
namespace preset = model::node::preset;
using model::node::AgentPreset;

// The engine script compares its words with this name to find where the engine's options end and
// the agent's command begins. The JSON and TOML literals further down spell the same name out, so
// a change here has to be made there too.
constexpr std::string_view kImage = "korvale-test-image";

// Replaces a file that already exists, which is how a test changes a setup between two starts. The
// stream is a temporary, so the text is flushed and closed at the end of its statement, before the
// mode changes and before anything runs the script.
void write(const fs::path& path, std::string_view text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

// A final newline adds no empty entry, while an argument that itself holds a newline would come
// back as several entries, so the indexes used on the result count on one-line arguments.
std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> out;
  std::istringstream in(test_support::read_text(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Holds the programs, the project, the state folder and the home under one temporary folder.
// GoogleTest builds a new fixture for each test, so a trust record written by one test is not seen
// by the next.
class SandboxLaunch : public ::testing::Test {
 public:
  void SetUp() override {
    // The engine stand-in: every argument on a line of its own, then its
    // environment, then the words after the image run as the container's
    // command.
    write(bin() / "docker",
          "#!/bin/sh\n"
          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
              (dir.path() / "args").string() +
              "'\n"
              "env > '" +
              (dir.path() / "env").string() +
              "'\n"
              "while [ $# -gt 0 ] && [ \"$1\" != '" +
              std::string(kImage) +
              "' ]; do shift; done\n"
              "shift\n"
              "exec \"$@\"\n",
          true);
    // The redirection creates the file even when there are no arguments, so its presence alone
    // shows that the command after the image was reached.
    write(bin() / "claude", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir.path() / "agent-ran").string() + "'\n", true);
    // Both tools do nothing and exit with 0. Only the daemon's path is handed to the launch below,
    // yet the tests expect the korvale beside it in the container mount and as the sandbox-run
    // program.
    write(tools() / "korvaled", "#!/bin/sh\n", true);
    write(tools() / "korvale", "#!/bin/sh\n", true);
    fs::create_directories(project());
    fs::create_directories(dir.path() / "etc");
    // The search path given here is the bin folder alone, matching the expectation that the engine
    // is found as bin/docker.
    context.programs->set_process_environment({.path = bin().string(), .daemon_path = tools() / "korvaled"});
    context.programs->set_lookup(std::nullopt, std::nullopt, nullptr);
    context.state_root = state();
    context.environment.home = (dir.path() / "home").string();
    context.etc = dir.path() / "etc";
    // The workspace id comes back in the container's name, which has to start with "korvale-ws1-",
    // and in the bridge parts that launch() passes.
    document = model::WorkspaceDocument::make({.id = "ws1", .name = "Project", .project_root = project().string()});
    model::StoredNode terminal;
    // The same number is written out in the "c1:42" peer of launch() and in the expected sandbox
    // name, so all of them have to change together.
    terminal.id = model::NodeId{42};
    terminal.kind = model::NodeKind::Terminal;
    terminal.width = 480;
    terminal.height = 300;
    terminal.agent_preset = AgentPreset{preset::ClaudeCode{}};
    document.nodes = {terminal};
  }

  fs::path bin() const { return dir.path() / "bin"; }
  fs::path tools() const { return dir.path() / "tools"; }
  fs::path project() const { return dir.path() / "project"; }
  fs::path state() const { return dir.path() / "state"; }
  fs::path trust_file() const { return state() / "sandbox-trust.json"; }

  // Goes through the whole launch again on the same document and context, so a test edits files or
  // the context between calls and sees the effect in the next result. A refusal comes back as the
  // error value. The first node is taken, so the document must hold at least one.
  std::expected<AgentCommand, LaunchError> launch() {
    return launch_for(document, document.nodes.front(), "c1:42", BridgeParts{"ws1", "main", "base"}, context);
  }

  // Runs the command as the terminal would: its variables over a small
  // environment that also holds what the host service gives every terminal.
  int run(const AgentCommand& command, const std::vector<std::string>& extra) {
    // This list becomes the child's whole environment, with nothing inherited from the test
    // process. The bin folder comes first so that the engine script's exec finds the claude
    // script, and the system folders supply env. Names are not merged, so one given both by the
    // command and in extra would appear twice.
    std::vector<std::string> env{"PATH=" + bin().string() + ":/usr/bin:/bin"};
    for (const auto& [name, value] : command.env) env.push_back(name + "=" + value);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    // The pointers refer into the strings of env, so env must not grow or change from here until
    // the spawn. The same holds for argv_text and argv below.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The optional program is read without a check, so callers have to make sure it is set.
    std::vector<std::string> argv_text{command.program->first};
    argv_text.insert(argv_text.end(), command.program->second.begin(), command.program->second.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the program has to be a path already. It reports
    // failure through a nonzero return value.
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status lies between 0 and 255, so -1 can only mean a failed spawn or an agent that
    // did not exit normally, for example one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test_support::TempDir dir;
  LaunchContext context;
  model::WorkspaceDocument document;
};

TEST_F(SandboxLaunch, TheEngineGetsTheLockedDownLineAndSecretsByNameOnly) {
  // The env list names the variable only. Its value first appears in the environment given to
  // run() below.
  write(project() / ".korvale" / "layers.toml",
        "[sandbox]\nimage = \"" + std::string(kImage) + "\"\nenv = [\"SANDBOX_TOKEN\"]\n");

  // A setup that passes host values in is never trusted unasked.
  auto asked = launch();
  ASSERT_FALSE(asked);
  EXPECT_TRUE(asked.error().text.starts_with(
      "Claude Code can't start: this project's sandbox setup passes values of this computer into its containers"))
      << asked.error().text;
  // Records the setup as it is on disk now, so the same launch that was just refused succeeds next
  // without any other change.
  EXPECT_EQ(sandbox_trust::trust_project(state(), project()),
            "Agents in this project now start with its current sandbox setup.");

  auto command = launch();
  ASSERT_TRUE(command) << command.error().text;
  ASSERT_TRUE(command->program);
  EXPECT_EQ(command->program->first, (bin() / "docker").string());
  for (const auto& [name, value] : command->env) EXPECT_NE(name, "PATH");  // the container has its own

  // The two secret values differ from each other and from their variable names, so the searches
  // below can tell a leaked value from a name that is allowed to appear.
  ASSERT_EQ(run(*command, {"SANDBOX_TOKEN=token-value-1", "KORVALE_PEER_ID=c1:42", "KORVALE_PEER_TOKEN=peer-secret-2"}),
            0);
  const std::vector<std::string> args = lines_of(dir.path() / "args");
  // Ends the test here if the line is too short, since the copy of the first 25 words would
  // otherwise read past the end.
  ASSERT_GE(args.size(), 30u);
  struct stat owner {};
  // The expected --user pair comes from the owner of the project folder, so the comparison holds
  // for whichever account runs the test.
  ASSERT_EQ(::stat(project().c_str(), &owner), 0);
  // These 25 words are compared exactly and in order. The bridge's words after them are only
  // looked up, wherever they stand.
  const std::vector<std::string> head(args.begin(), args.begin() + 25);
  EXPECT_EQ(head, (std::vector<std::string>{"run",
                                            "--rm",
                                            "-i",
                                            "-t",
                                            "--name",
                                            "korvale-" + sandbox_name(document.workspace, model::NodeId{42}),
                                            "--init",
                                            "--cap-drop",
                                            "ALL",
                                            "--security-opt",
                                            "no-new-privileges",
                                            "--pids-limit",
                                            "1024",
                                            "--network",
                                            "none",
                                            "--mount",
                                            "type=bind,source=" + project().string() + ",target=/workspace",
                                            "--workdir",
                                            "/workspace",
                                            "--user",
                                            std::to_string(owner.st_uid) + ":" + std::to_string(owner.st_gid),
                                            "-e",
                                            "HOME=/tmp",
                                            "-e",
                                            "SANDBOX_TOKEN"}));
  // Index 5 is the word after --name. The comparison above takes its expected name from
  // sandbox_name itself, so this checks the readable prefix independently.
  EXPECT_TRUE(head[5].starts_with("korvale-ws1-"));
  // The bridge: the tool read-only, the layer's socket, and the peer by name.
  const auto at = [&](std::string_view word) { return std::ranges::find(args, word) != args.end(); };
  EXPECT_TRUE(at("type=bind,source=" + (tools() / "korvale").string() + ",target=/usr/local/bin/korvale,readonly"));
  EXPECT_TRUE(at("KORVALE_PEER_TOKEN"));
  EXPECT_TRUE(at("KORVALE_BRIDGE_CLI=/usr/local/bin/korvale"));
  // The word right after the image is what the container runs, and it has to be the bare command
  // name, not a path of this computer.
  EXPECT_EQ(*(std::ranges::find(args, kImage) + 1), "claude");
  // Searches inside each word, because a value could also leak as part of "NAME=value".
  for (const std::string& arg : args) {
    EXPECT_EQ(arg.find("token-value-1"), std::string::npos) << arg;
    EXPECT_EQ(arg.find("peer-secret-2"), std::string::npos) << arg;
  }
  // The values reach the engine through its environment, which passes them on.
  const std::vector<std::string> env = lines_of(dir.path() / "env");
  EXPECT_NE(std::ranges::find(env, "SANDBOX_TOKEN=token-value-1"), env.end());
  EXPECT_NE(std::ranges::find(env, "KORVALE_PEER_TOKEN=peer-secret-2"), env.end());
  EXPECT_TRUE(fs::exists(dir.path() / "agent-ran"));  // the agent itself ran after the engine
}

TEST_F(SandboxLaunch, ADevContainerIsTrimmedAndGuardedByTheTrustRecord) {
  write(project() / ".korvale" / "layers.toml", "[sandbox]\ndevcontainer = \".devcontainer/devcontainer.json\"\n");
  // The text holds a comment and a trailing comma, which strict JSON does not allow, and the start
  // below still has to succeed with it.
  write(project() / ".devcontainer" / "devcontainer.json", R"({
    // widening asks are dropped
    "image": "korvale-test-image", "privileged": true, "capAdd": ["SYS_ADMIN"],
    "mounts": ["source=/,target=/host,type=bind"],
  })");
  // Has to be checked before the first launch, which writes the record. This setup passes no host
  // values in, so it starts without being trusted first.
  EXPECT_FALSE(fs::exists(trust_file()));

  auto first = launch();
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_TRUE(fs::exists(trust_file()));  // written on the first confirmed start
  EXPECT_EQ(sandbox_trust::load(state()).size(), 1u);
  ASSERT_TRUE(first->program);
  // Notes go through the tool's sandbox-run verb, which prints them.
  EXPECT_EQ(first->program->first, (tools() / "korvale").string());
  const auto& args = first->program->second;
  ASSERT_GE(args.size(), 5u);
  // The whole note is a single argument, and it lists the dropped settings in the order in which
  // the file gives them.
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
            (std::vector<std::string>{"sandbox-run", "--docker", (bin() / "docker").string(), "--note",
                                      "dev container settings not used in the sandbox: privileged (would widen the "
                                      "sandbox), capAdd (would widen the sandbox), mounts (would widen the sandbox)"}));
  // The note alone would not prove that the settings were dropped, so the engine's words after it
  // are searched as well.
  for (const std::string& arg : args) {
    EXPECT_NE(arg, "--privileged");
    EXPECT_NE(arg, "--cap-add");
    EXPECT_EQ(arg.find("target=/host"), std::string::npos);
  }

  // Keeps the record's exact text, so that the comparisons below show that neither an unchanged
  // start nor a refused one rewrites it.
  const std::string recorded = test_support::read_text(trust_file());
  ASSERT_TRUE(launch());
  EXPECT_EQ(test_support::read_text(trust_file()), recorded);

  // A pull that loosens the dev container refuses the next start.
  write(project() / ".devcontainer" / "devcontainer.json", R"({"image": "korvale-test-image", "runArgs": []})");
  // The image is the same as before, so the refusal comes from the other settings of the file
  // having changed.
  auto changed = launch();
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().text.starts_with(
      "Claude Code can't start: this project's sandbox setup changed since agents last started here"))
      << changed.error().text;
  // If the refused start had recorded the new setup, simply trying again would have let it
  // through.
  EXPECT_EQ(test_support::read_text(trust_file()), recorded);
  EXPECT_EQ(sandbox_trust::trust_project(state(), project()),
            "Agents in this project now start with its current sandbox setup.");
  EXPECT_TRUE(launch());

  // Switching the sandbox off is a change too.
  fs::remove(project() / ".korvale" / "layers.toml");
  // Without the layers file no sandbox is asked for, and the launch still has to refuse, because
  // the project's trusted setup had one.
  EXPECT_FALSE(launch());
}

TEST_F(SandboxLaunch, ANamedEngineIsUsedAndOnlyDockerOrPodman) {
  write(project() / ".korvale" / "layers.toml", "[sandbox]\nimage = \"korvale-test-image\"\n");
  // This folder is not on the search path given in SetUp, so the engine can only come from the
  // path named in the context. The script is not run here; the test looks only at the command that
  // was built.
  write(dir.path() / "engines" / "podman", "#!/bin/sh\n", true);
  context.container_engine = (dir.path() / "engines" / "podman").string();
  auto named = launch();
  ASSERT_TRUE(named) << named.error().text;
  EXPECT_EQ(named->program->first, (dir.path() / "engines" / "podman").string());

  // A path that normally exists and can be run, so the refusal is about which program it is and
  // not about a missing file.
  context.container_engine = "/bin/sh";
  auto refused = launch();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "Claude Code can't start in its sandbox: Docker is needed (the container engine /bin/sh is neither docker "
            "nor podman)");
}

}  // namespace
}  // namespace korvale_desktop::crew::launch
