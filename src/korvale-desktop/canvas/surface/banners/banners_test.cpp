/*
 * Checks the choice of banner and its exact wording without a window or a connection. A table runs
 * facts through choose_banner and compares the banner's id, accessible label and button ids;
 * separate tests cover button labels, the machine a restart is for, and the update question. The
 * expected strings are written out in full, so a change of wording in the builders has to be
 * matched here.
 */
#include "korvale-desktop/canvas/surface/banners/banners.h"

#include <gtest/gtest.h>

namespace korvale_desktop::canvas::surface {
namespace {

// One row of the table. When `id` is none, `label` and `buttons` are not compared and stay empty.
struct Case {
  const char* name;
  ConnectionFacts facts;
  std::optional<std::string> id;  // none: no banner
  std::string label;
  // Button ids in the order they are drawn up, not as a set.
  std::vector<std::string> buttons;
};

// Host and countdown are fixed, which is where "build-box" and "next try in 8 s" in the expected
// labels come from. The countdown shows only when a reason is given and no restart is under way.
RemoteLink link(std::uint32_t attempt, std::optional<std::string> reason, bool reconnecting = false) {
  return RemoteLink{.host = "build-box", .reason = std::move(reason), .next_try_s = 8, .attempt = attempt,
                    .reconnecting = reconnecting};
}

TEST(ChooseBanner, OneBannerPerHubState) {
  // Each row sets just the facts that matter; the rest keep their defaults, such as kServiceOther
  // and false. The first row, with no facts set, is therefore the healthy local canvas. Designated
  // initialisers have to follow the order of the fields in ConnectionFacts. Rows that combine
  // facts, such as a link with read-only, pin the order of the checks in choose_banner.
  const Case cases[] = {
      {"local, connected", {}, std::nullopt, "", {}},
      {"local, a restart under way",
       {.restarting = true},
       "service-busy-banner",
       "Restarting the terminal service…",
       {}},
      {"local service runs and does not answer",
       {.service_state = kServiceSilentPid, .retry_reason = "It didn't answer", .retry_next_s = 4},
       "service-busy-banner",
       "Korvale's terminal service isn't answering. It didn't answer · next try in 4 s",
       {"service-restart"}},
      {"not answering, no pid, no reason yet",
       {.service_state = kServiceSilent},
       "service-busy-banner",
       "Korvale's terminal service isn't answering",
       {"service-restart"}},
      {"local start failed otherwise: no banner",
       {.retry_reason = "timed out", .retry_next_s = 2},
       std::nullopt,
       "",
       {}},
      {"remote hub silent: the busy banner is this computer's only",
       {.is_remote = true, .service_state = kServiceSilentPid},
       std::nullopt,
       "",
       {}},
      {"read-only without a link",
       {.binding_host = "box", .read_only = true, .is_remote = true},
       "read-only-banner",
       "Read-only · another desktop is driving box",
       {"take-over"}},
      {"read-only while the driver stopped answering offers the take-over",
       {.binding_host = "box", .read_only = true, .driver_silent = true, .is_remote = true},
       "read-only-banner",
       "Read-only · the desktop driving box stopped answering; take over to go on",
       {"take-over"}},
      {"read-only of a remote canvas without binding names the host",
       {.read_only = true, .is_remote = true},
       "read-only-banner",
       "Read-only · another desktop is driving the host",
       {"take-over"}},
      {"read-only of this computer's canvas: another desktop took its service over",
       {.read_only = true},
       "read-only-banner",
       "Read-only · another desktop is driving this computer's terminals",
       {"take-over"}},
      {"this computer's driver stopped answering",
       {.read_only = true, .driver_silent = true},
       "read-only-banner",
       "Read-only · the desktop driving this computer's terminals stopped answering; take over to go on",
       {"take-over"}},
      {"a pending link wins over read-only",
       {.link = link(1, std::nullopt), .read_only = true, .is_remote = true},
       "reconnect-banner",
       "Connecting to build-box…",
       {}},
      {"first failure: attempt 2 with reason and countdown",
       {.link = link(2, "refused"), .is_remote = true},
       "reconnect-banner",
       "Connecting to build-box · attempt 2. refused · next try in 8 s",
       {"reconnect-now"}},
      {"attempt 1 with a reason counts",
       {.link = link(1, "refused"), .is_remote = true},
       "reconnect-banner",
       "Connecting to build-box · attempt 1. refused · next try in 8 s",
       {"reconnect-now"}},
      {"a lost connection reconnects",
       {.link = link(3, std::nullopt, true), .is_remote = true},
       "reconnect-banner",
       "Reconnecting to build-box · attempt 3",
       {}},
      {"link while restarting says so, offers no restart",
       {.link = link(2, "refused"), .is_remote = true, .restarting = true, .service_state = kServiceSilent},
       "reconnect-banner",
       "Connecting to build-box · attempt 2. Restarting the terminal service…",
       {"reconnect-now"}},
      {"link to a silent service offers its restart",
       {.link = link(2, "refused"), .is_remote = true, .service_state = kServiceSilentPid},
       "reconnect-banner",
       "Connecting to build-box · attempt 2. refused · next try in 8 s",
       {"reconnect-now", "service-restart"}},
      {"outdated service of a remote canvas",
       {.binding_host = "box", .is_remote = true, .outdated = 1, .running = 3, .service_build = "1.4.0"},
       "service-update-banner",
       "Update ready · box runs Korvale 1.4.0",
       {"service-update-remote"}},
      {"outdated without a build text",
       {.binding_host = "box", .is_remote = true, .outdated = 1, .running = 0, .service_build = ""},
       "service-update-banner",
       "Update ready · box runs an older Korvale",
       {"service-update-remote"}},
      {"never an update banner without a binding", {.outdated = 1, .running = 2}, std::nullopt, "", {}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message, since all rows share the same assertion lines.
    SCOPED_TRACE(c.name);
    const auto banner = choose_banner(c.facts);
    // An ASSERT because the lines below dereference both optionals. A mismatch ends the whole
    // test, so later rows don't run.
    ASSERT_EQ(banner.has_value(), c.id.has_value());
    // Both are empty here, so the row has passed.
    if (!banner) continue;
    EXPECT_EQ(banner->id, *c.id);
    // The label is the title joined with the detail, so this one comparison covers both.
    EXPECT_EQ(banner->label, c.label);
    std::vector<std::string> ids;
    for (const auto& b : banner->buttons) ids.push_back(b.id);
    // Order counts: for a silent service behind a failed link, "reconnect-now" must come before
    // "service-restart".
    EXPECT_EQ(ids, c.buttons);
  }
}

// Covers what the table leaves out, as it compares only button ids.
TEST(ChooseBanner, ButtonsCarryTheirWordsAndMachine) {
  // The binding host and a non-zero `outdated` are both needed to reach the update banner; only
  // the count varies. The label is returned as a copy, so it outlives the temporary banner.
  const auto update = [](std::uint32_t running) {
    return choose_banner({.binding_host = "box", .outdated = 1, .running = running})->buttons.at(0).label;
  };
  EXPECT_EQ(update(1), "Restart 1 terminal");
  EXPECT_EQ(update(3), "Restart 3 terminals");
  // Zero takes the plural, and the button is offered even with no terminal running.
  EXPECT_EQ(update(0), "Restart 0 terminals");

  // Plain `auto` copies the button out of a banner that is gone at the end of the statement; a
  // reference would dangle.
  const auto local = choose_banner({.service_state = kServiceSilent})->buttons.at(0);
  EXPECT_EQ(local.label, "Restart the terminal service…");
  // No machine stands for this computer, matching the label without a host.
  EXPECT_EQ(local.machine, std::nullopt);
  // Index 1, because the reason "refused" puts the reconnect button at index 0. Without a reason
  // the restart button would be the first.
  const auto remote =
      choose_banner({.link = link(2, "refused"), .is_remote = true, .service_state = kServiceSilent})->buttons.at(1);
  EXPECT_EQ(remote.label, "Restart the terminal service on build-box…");
  // Taken from the link's host, the same text the label shows.
  EXPECT_EQ(remote.machine, "build-box");
}

// One row for the singular and one for the plural, since both the noun and "it keeps" or "they
// keep" change with the count.
TEST(UpdateQuestion, CountsTheTerminalsItStops) {
  struct Row {
    std::uint32_t running;
    std::string detail;
  };
  const Row rows[] = {
      {1, "1 running terminal will be stopped and started again in the same folders. Until then it keeps running on "
          "the current version."},
      {3, "3 running terminals will be stopped and started again in the same folders. Until then they keep running on "
          "the current version."},
  };
  for (const Row& row : rows) {
    const auto asked = update_question("box", row.running);
    // The title names only the host, so it is the same for every row.
    EXPECT_EQ(asked.title, "Update the terminal service on box?");
    EXPECT_EQ(asked.detail, row.detail);
  }
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
