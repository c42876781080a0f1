// The sandbox in a real container engine: a tiny image imported from a
// folder holding only a static busybox (no registry), run with the very
// argument list a sandboxed agent gets. Machines whose engine cannot start
// containers skip it with the engine's own words.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "sandbox/sandbox.h"
#include "test_support/test_support.h"

namespace sandbox {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> on_path(std::string_view name, std::initializer_list<const char*> folders) {
  for (const char* folder : folders) {
    const fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct Ran {
  int status = -1;
  std::string output;
};

// Runs the program with its output (both streams) in a file; a small fixed
// environment, so nothing of the test runner's leaks in.
Ran run(const fs::path& folder, std::vector<std::string> argv) {
  const fs::path log = folder / "engine.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  std::string home = "HOME=" + (folder / "home").string();
  std::vector<char*> env{path.data(), home.data(), nullptr};
  pid_t pid = 0;
  Ran ran;
  if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  ran.output = test_support::read_file(log).value_or("");
  return ran;
}

TEST(SandboxEngine, AnAgentCommandRunsLockedDownInARealContainer) {
  const auto podman = on_path("podman", {"/usr/bin", "/usr/local/bin"});
  if (!podman) GTEST_SKIP() << "podman is not installed (scripts/setup installs it)";
  const auto busybox = on_path("busybox", {"/bin", "/usr/bin"});
  if (!busybox) GTEST_SKIP() << "busybox-static is not installed (scripts/setup installs it)";

  test_support::TempDir dir;
  fs::create_directories(dir / "home");
  // The image: busybox and its shell, nothing else.
  const fs::path rootfs = dir / "rootfs";
  fs::create_directories(rootfs / "bin");
  fs::create_directories(rootfs / "tmp");
  fs::copy_file(*busybox, rootfs / "bin" / "busybox");
  for (const char* tool : {"sh", "echo", "id", "cat"}) fs::create_symlink("busybox", rootfs / "bin" / tool);
  const fs::path tar = dir / "rootfs.tar";
  ASSERT_EQ(run(dir.path(), {"/bin/tar", "-C", rootfs.string(), "-cf", tar.string(), "."}).status, 0);

  // A store of its own, so the test leaves nothing in the machine's.
  const std::vector<std::string> store{podman->string(), "--root", (dir / "store").string(), "--runroot",
                                       (dir / "run").string()};
  std::vector<std::string> import = store;
  import.insert(import.end(), {"import", tar.string(), "korvale-test-busybox"});
  const Ran imported = run(dir.path(), import);
  if (imported.status != 0) GTEST_SKIP() << "podman cannot import an image here: " << imported.output;

  const fs::path work = dir / "work";
  fs::create_directories(work);
  auto wrapped = wrap_with(DockerProfile{.image = "korvale-test-busybox"}, "/bin/sh",
                           {"-c", "echo inside > /workspace/out; id -u >> /workspace/out"}, work, "engine-test", false,
                           std::nullopt);
  ASSERT_TRUE(wrapped) << wrapped.error().text();
  std::vector<std::string> command = store;
  command.insert(command.end(), wrapped->args.begin(), wrapped->args.end());
  const Ran ran = run(dir.path(), command);
  if (ran.status != 0 && !fs::exists(work / "out")) {
    GTEST_SKIP() << "podman cannot start containers here (exit " << ran.status << "): " << ran.output;
  }
  EXPECT_EQ(ran.status, 0) << ran.output;
  EXPECT_EQ(test_support::read_file(work / "out"), "inside\n" + std::to_string(::getuid()) + "\n");
}

}  // namespace
}  // namespace sandbox
