// The machines status panel's lines: states, links, warnings and buttons.
#include "korvale-desktop/workbench/machines/machines_status.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "host_client/link_words.h"
#include "host_client/remote.h"

namespace korvale_desktop::workbench {
namespace {

// Meets every condition the warnings look at, so the machine gives its own line and nothing else;
// a test then clears or sets one flag to bring out one warning.
MachineFacts attached(std::string machine) {
  return {.machine = std::move(machine), .has_hub = true, .connected = true, .federation = true, .relay_access = true};
}

// Leaves connected false, which keeps the machine out of the warnings whatever its other flags
// say.
MachineFacts linking(std::string machine, LinkFacts link) {
  return {.machine = std::move(machine), .has_hub = true, .link = std::move(link)};
}

TEST(MachineLines, OneLinePerMachineWithWhatItOffers) {
  struct Case {
    const char* name;
    MachineFacts facts;
    MachineLine line;
  };
  // The expected lines are compared as whole values, so a field not named here must come back
  // empty or false. The failed first attempt also covers a two-line error: "no answer\r\nmore"
  // loses its second line and the carriage return, which leaves "no answer".
  const Case cases[] = {
      {"connected", attached("devbox"), {.text = "devbox: attached", .machine = "devbox"}},
      {"first attempt",
       linking("devbox", {.target = "devbox", .attempt = 1}),
       {.text = "devbox: Connecting to devbox…", .reconnect = "devbox", .machine = "devbox", .warn = true}},
      {"third attempt",
       linking("devbox", {.target = "devbox", .attempt = 3}),
       {.text = "devbox: Connecting to devbox · attempt 3", .reconnect = "devbox", .machine = "devbox", .warn = true}},
      {"first attempt failed",
       linking("devbox", {.target = "ana@devbox", .error = "no answer\r\nmore", .retry_in = 5, .attempt = 1}),
       {.text = "devbox: Connecting to ana@devbox · attempt 1",
        .detail = "no answer · next try in 5 s",
        .reconnect = "devbox",
        .machine = "devbox",
        .warn = true}},
      {"was up",
       linking("devbox", {.target = "devbox", .attempt = 1, .was_up = true}),
       {.text = "devbox: Reconnecting to devbox · attempt 1",
        .reconnect = "devbox",
        .machine = "devbox",
        .warn = true}},
      {"paused, with a note",
       {.machine = "gpu", .note = "Not allowed. Agents already running on gpu keep running there; their tasks wait."},
       {.text = "Not allowed. Agents already running on gpu keep running there; their tasks wait.",
        .machine = "gpu",
        .warn = true}},
  };
  for (const Case& c : cases) {
    // Passing false and an empty relay set leaves the facts as the only source of lines.
    const auto lines = machine_lines({c.facts}, false, {});
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0], c.line) << c.name;
  }
  // The restart offer also needs has_hub, which attached sets. It depends on no link, so a
  // connected machine can carry it.
  auto restartable = attached("devbox");
  restartable.restart_offered = true;
  EXPECT_EQ(machine_lines({restartable}, false, {})[0].restart, "devbox");
}

// ssh's refusal of a changed host key comes as advice: how to check the
// key on the host and forget the old one here. The panel says it whole, the
// fingerprint and the step included: it wraps rather than cuts.
TEST(MachineLines, AChangedHostKeyIsSaidWholeWithItsFingerprintAndStep) {
  const auto advice = host_client::remote::explain_ssh(
      "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
      "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
      "The fingerprint for the ED25519 key sent by the remote host is\n"
      "SHA256:4kqZ1dm3BqS0uCGc3n0S0lmU6qSvmKnz3l1xH1rBQ9E.\n"
      "  remove with:\n"
      "  ssh-keygen -f \"/home/ana/.ssh/known_hosts\" -R \"devbox\"\n"
      "Host key for devbox has changed and you have requested strict checking.\n"
      "Host key verification failed.\n");
  // Stops the test here if the output wasn't recognised, since the advice is dereferenced next.
  ASSERT_TRUE(advice);
  const std::string words =
      host_client::link_words(host_client::client::ClientError::host(*advice), "devbox").why;
  // Both error and said are filled, as the detail takes said when it is there and falls back to
  // error otherwise.
  const MachineFacts m =
      linking("devbox", LinkFacts{.target = "devbox", .error = *advice, .said = words, .retry_in = 60, .attempt = 2});
  const auto lines = machine_lines({m}, false, {});
  ASSERT_FALSE(lines.empty());
  ASSERT_TRUE(lines[0].detail);
  EXPECT_TRUE(lines[0].detail->starts_with("devbox has a different key from the one this computer saved for it"))
      << *lines[0].detail;
  // The full stop after the fingerprint is inside the text and stays; only those at the very end
  // are dropped.
  EXPECT_NE(lines[0].detail->find("should print SHA256:4kqZ1dm3BqS0uCGc3n0S0lmU6qSvmKnz3l1xH1rBQ9E."),
            std::string::npos)
      << *lines[0].detail;
  // The advice runs straight into the retry time, with no full stop between them.
  EXPECT_TRUE(lines[0].detail->ends_with(
      "forget the old key here with ssh-keygen -f \"/home/ana/.ssh/known_hosts\" -R \"devbox\", then try again · next "
      "try in 60 s"))
      << *lines[0].detail;
}

TEST(MachineLines, AFailureIsShownWhole) {
  // No length limit applies: 300 characters go in and the same 300 come out before the retry time.
  EXPECT_EQ(link_detail(std::string(300, 'e'), 5), fmt::format("{} · next try in 5 s", std::string(300, 'e')));
  // The outer space, the newline and the closing full stop go, while the dots inside the address
  // stay, because stripping works from the end and halts at the first other character.
  EXPECT_EQ(link_detail(" user@127.0.0.1 can't be reached now.\n", 2),
            "user@127.0.0.1 can't be reached now · next try in 2 s");
}

TEST(MachineLines, WarningsFollowTheMachineLines) {
  // Each machine stands for one mix: a lacks federation, b lacks it and is driven by another
  // desktop, c lacks relay access, and d lacks it too but is listed in relay_off.
  auto a = attached("a");
  a.federation = false;
  auto b = attached("b");
  b.federation = false;
  b.read_only = true;
  auto c = attached("c");
  c.relay_access = false;
  auto d = attached("d");
  d.relay_access = false;  // its relay is off: no upgrade line
  const auto lines = machine_lines({a, b, c, d}, true, {"d"});
  // Four machine lines at 0 to 3, then one joined federation line, one take-over line for b and
  // one relay line for c: 4 + 1 + 1 + 1 = 7.
  ASSERT_EQ(lines.size(), 7u);
  // This computer comes first, then the machines in the order given. b is named here and again in
  // the next line, as one warning doesn't rule out another.
  EXPECT_EQ(lines[4].text, "Agents on this PC, a, b can't message agents on other machines yet: update Korvale there");
  // The other desktop carries its own canvases' tasks, not this one's.
  EXPECT_EQ(lines[5].text, "Another desktop drives b: this canvas's tasks with agents on b wait until it lets go");
  EXPECT_EQ(lines[5].take_over, "b");
  EXPECT_EQ(lines[6].text, "Update Korvale on c to relay while Korvale is closed");
  // Starts after the four machines' own lines, so only warnings are checked.
  for (size_t i = 4; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].warn);
    // Only a machine's own line fills this field; a warning names its machines in the text.
    EXPECT_FALSE(lines[i].machine);
    if (i != 5) {
      EXPECT_FALSE(lines[i].take_over);
    }
  }
  // Without machines, this computer's own service is no reason for a line.
  EXPECT_TRUE(machine_lines({}, true, {}).empty());
}

}  // namespace
}  // namespace korvale_desktop::workbench
