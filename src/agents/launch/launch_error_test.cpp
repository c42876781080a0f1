/*
 * Pins the wording of the launch and resolve refusals, since users read these sentences as they
 * stand and a changed word should fail a test.
 */
#include <gtest/gtest.h>

#include "agents/launch/launch_error.h"
#include "agents/resolve/resolve.h"

namespace agents {
namespace {

TEST(RefusalTexts, LaunchAndResolveErrorsReadAsShown) {
  using launch::LaunchError;
  EXPECT_EQ(LaunchError::managed_argument("--resume=x").text(), "argument --resume=x is managed by Korvale");
  EXPECT_EQ(LaunchError::not_interactive("codex", "exec").text(),
            "`codex exec` is not an interactive session, so it cannot run in a terminal node");
  EXPECT_EQ(LaunchError::no_manifest("grok").text(), "no adapter manifest for preset grok");
  EXPECT_EQ(LaunchError::not_read_only("Grok").text(),
            "Grok can't be held to read-only (for a review pass or a read-only role); use Claude Code or Codex");
  // An empty candidate list reads as not installed. With two scripts found, the refusal is of
  // another kind and names the first of them, "/w/claude.cmd".
  EXPECT_EQ(resolve::refused("claude", {}).text(), "`claude` is not installed (it is not on PATH)");
  EXPECT_EQ(resolve::refused("claude", {"/w/claude.cmd", "/w/claude.bat"}),
            resolve::ResolveError::script_only("claude", "/w/claude.cmd"));
}

}  // namespace
}  // namespace agents
