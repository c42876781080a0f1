/*
 * Crashes forked children on purpose and checks, from the parent, both how each child died and the
 * JSON note it left on disk. Two helpers do the forking: one installs the hook over whatever
 * handlers the test process has, the other first sets a chosen handler for one signal, so that the
 * hand-over to it can be seen. The tests then read the wait status and the folder, which is all
 * that outlives the child.
 */
#include "diag/panic_hook.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/json/tree.h"
#include "test_support/test_support.h"

namespace diag {
namespace {

using test_support::read_text;
using test_support::TempDir;

// Runs `crash` in a child process with the hook installed; returns its wait
// status. The child never returns into the test.
int crash_in_child(const std::filesystem::path& state_dir, const std::function<void()>& crash) {
  // The handlers are installed after the fork, so they belong to the child alone, and each case
  // starts with a hook that has not noted a crash yet.
  const pid_t pid = ::fork();
  if (pid == 0) {
    install_panic_hook(state_dir, "1.4.2-test");
    // If `crash` returns, _exit ends the child without running the exit handlers or flushing the
    // stdio buffers it copied from the parent. Status 0 then tells the caller that nothing died.
    crash();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

void read_protected_page() {
  // PROT_NONE maps the page but forbids reading it, so the signal comes from a real memory fault
  // and not from raise().
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // The volatile read has to take place although its value is dropped; a plain one could be
  // optimised away and no fault would come.
  volatile int* p = static_cast<volatile int*>(page);
  (void)*p;
}

// The quotes in the message have to be escaped in the note, or it would not parse as JSON.
[[noreturn]] void throw_uncaught() { throw std::runtime_error("the \"disk\" is gone"); }

// "YYYY-MM-DDTHH:MM:SSZ", and this century.
bool looks_like_utc_time(const std::string& at) {
  // A 'd' stands for a digit and any other character for itself. The size is compared first, which
  // keeps at[i] in range; the "20" prefix turns down a time such as 1970-01-01T00:00:00Z.
  const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
  if (at.size() != shape.size() || !at.starts_with("20")) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    // The cast matters because isdigit is undefined for a negative char.
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(at[i])) : at[i] != shape[i]) return false;
  }
  return true;
}

struct CrashCase {
  const char* name;
  std::function<void()> crash;
  const char* reason;
};

TEST(PanicHook, ACrashingChildLeavesItsNote) {
  // This umask would leave a file made with 0666 at 0644, so the 0600 and 0700 expected below have
  // to come from the modes the hook itself asks for.
  test_support::ScopedUmask umask(022);
  // The exception is thrown in its own thread because leaving a thread's function calls
  // std::terminate, while one thrown in the test body could be caught by GoogleTest. The default
  // terminate handler ends in abort, so the last two rows also show that a following SIGABRT does
  // not replace the first reason.
  const std::vector<CrashCase> cases{
      {"fault", read_protected_page, "SIGSEGV"},
      {"abort", [] { std::abort(); }, "SIGABRT"},
      {"fpe", [] { ::raise(SIGFPE); }, "SIGFPE"},
      {"bus", [] { ::raise(SIGBUS); }, "SIGBUS"},
      {"ill", [] { ::raise(SIGILL); }, "SIGILL"},
      {"uncaught", [] { std::thread(throw_uncaught).join(); }, "uncaught exception: the \"disk\" is gone"},
      {"terminate", [] { std::terminate(); }, "terminate called"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The "state" folder does not exist yet, so the hook has to create it.
    const int status = crash_in_child(dir / "state", c.crash);
    // The previous handler still ends the process: by the signal itself, or
    // by a sanitizer's report and exit.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string text = read_text(dir / "state/last-crash.json");
    auto doc = json::parse_tree(text);
    ASSERT_TRUE(doc) << text;
    EXPECT_EQ((*doc)["schema"], 1);
    EXPECT_EQ((*doc)["program"], program_invocation_short_name);
    EXPECT_EQ((*doc)["app_version"], "1.4.2-test");
    EXPECT_EQ((*doc)["reason"], c.reason);
    const std::string at = (*doc)["at"].get<std::string>();
    EXPECT_TRUE(looks_like_utc_time(at)) << at;
    // A leftover temporary file would mean that the final rename did not happen.
    EXPECT_FALSE(std::filesystem::exists(dir / "state/last-crash.json.tmp"));
    EXPECT_EQ(test_support::mode_of(dir / "state/last-crash.json"), 0600u);
    EXPECT_EQ(test_support::mode_of(dir / "state"), 0700u);
  }
}

TEST(PanicHook, ANormalExitWritesNothing) {
  TempDir dir;
  const int status = crash_in_child(dir.path(), [] {});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "last-crash.json"));
}

// Runs `crash` in a child whose `sig` handler is `previous` before the hook
// is installed over it.
int crash_over_handler(const std::filesystem::path& state_dir, int sig, void (*previous)(int),
                       const std::function<void()>& crash) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(sig, previous);
    // This has to follow signal(): the hook gives back the handler it finds when it is installed.
    install_panic_hook(state_dir, "1.4.2-test");
    crash();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(PanicHook, TheDefaultActionStillEndsTheProcess) {
  TempDir dir;
  // SIG_DFL is set explicitly because the child inherits the test process's handlers, and a
  // sanitizer's could exit instead of dying by the signal.
  const int status = crash_over_handler(dir.path(), SIGFPE, SIG_DFL, [] { ::raise(SIGFPE); });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGFPE);
  EXPECT_TRUE(std::filesystem::exists(dir / "last-crash.json"));
}

// Neither a normal return (0) nor death by a signal gives 77, so this status proves that the
// handler ran.
void exit_with_77(int) { ::_exit(77); }

TEST(PanicHook, ThePreviousHandlerRunsAfterTheNote) {
  TempDir dir;
  const int status = crash_over_handler(dir.path(), SIGBUS, exit_with_77, [] { ::raise(SIGBUS); });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 77);
  EXPECT_NE(read_text(dir / "last-crash.json").find("\"reason\":\"SIGBUS\""), std::string::npos);
}

}  // namespace
}  // namespace diag
