// One relay pass of the desktop over hubs whose hosts the test plays: the
// lease first, then each machine's outbox, forwards and acknowledgements,
// and what the pass leaves for the audit log.
#include "korvale-desktop/machines/relay_keeper/relay_keeper.h"

#include <gtest/gtest.h>

#include "korvale-desktop/machines/relay_keeper/lease_keeper.h"
#include "korvale-desktop/testing/relay_host.h"

namespace korvale_desktop::machines::relay_keeper {
namespace {

namespace hb = host_wire::bridge;
namespace reply = terminal_hub::relay_reply;
using korvale_desktop::testing::RelayHost;

// Both hubs' ports are built on this one layer key, so home and lab are asked about the same
// layer.
const hb::LayerKey kLayer{"w", "c", "base"};

// The body is a default Task, since the tests tell items apart by id and destination alone.
hb::OutboxItem task(std::string id, std::string to) {
  hb::OutboxItem item;
  item.id = std::move(id);
  item.to_host = std::move(to);
  item.body = hb::forwarded::Task{};
  return item;
}

// A host whose outbox holds `items` until they are acknowledged or rejected.
RelayHost::Rule outbox_of(std::vector<hb::OutboxItem> items) {
  // The list sits behind a shared pointer because the lambda's call operator is const and the rule
  // may be copied: each copy shrinks the same list, so an item acknowledged in one pass is gone in
  // the next.
  auto held = std::make_shared<std::vector<hb::OutboxItem>>(std::move(items));
  return [held](const terminal_hub::RelayCall& call) -> RelayHost::Reply {
    namespace c = terminal_hub::relay_call;
    // Answers with a copy of the list, so reading the outbox takes nothing out of it; an item goes
    // only through an Ack or Reject that names its id.
    if (std::holds_alternative<c::Outbox>(call)) return terminal_hub::RelayReply{reply::Items{*held}};
    // Stays empty for a claim or a forward, and then no item matches, as the tests give each item
    // a non-empty id.
    std::string done;
    if (const auto* ack = std::get_if<c::Ack>(&call)) done = ack->id;
    if (const auto* reject = std::get_if<c::Reject>(&call)) done = reject->id;
    std::erase_if(*held, [&](const hb::OutboxItem& item) { return item.id == done; });
    return RelayHost::standard(call);
  };
}

// Two items cross in opposite directions in one pass: t1 from home to lab, and r1 from lab to
// "local", which is the name an item uses for the entry without a label. That makes two moved, two
// crossed, and one forward and one acknowledgement for each id.
TEST(RelayPass, ATaskForAMachineIsForwardedThereAndAcknowledgedAtHome) {
  RelayHost home;
  RelayHost lab;
  home.link();
  lab.link();
  home.answer(outbox_of({task("t1", "lab")}));
  lab.answer(outbox_of({task("r1", "local")}));
  RelayState state;
  // The home hub is the entry with no label and comes first; the lease is claimed from it. The
  // label "lab" is what t1's destination is matched with.
  const std::vector<LayerEntry> entries{{std::nullopt, home_port(home.hub, kLayer)},
                                        {"lab", terminal_hub::HubPort(kLayer, lab.hub)}};

  const Pass pass = relay_pass(entries, state, nullptr, 1000);
  EXPECT_TRUE(pass.problems.empty());
  EXPECT_EQ(pass.moved, 2u);
  EXPECT_FALSE(left_waiting(pass));
  ASSERT_EQ(pass.crossed.size(), 2u);
  EXPECT_EQ(home.calls().front(), "claim") << "the lease before anything else";
  EXPECT_EQ(home.count("ack t1"), 1u);
  EXPECT_EQ(lab.count("forward t1"), 1u);
  EXPECT_EQ(lab.count("ack r1"), 1u);
  EXPECT_EQ(home.count("forward r1"), 1u);

  // Nothing is delivered twice: the next pass finds the outboxes empty.
  const Pass again = relay_pass(entries, state, nullptr, 2000);
  EXPECT_EQ(again.moved, 0u);
  EXPECT_EQ(lab.count("forward t1"), 1u);
}

// Each case gives home a different answer to the claim, and in all of them the pass must end
// there, with no outbox read on either machine.
TEST(RelayPass, WithoutTheLeaseNothingMoves) {
  struct Case {
    std::string name;
    RelayHost::Rule claim;
    // A lease held by another desktop is an ordinary state and reports nothing; a failed claim and
    // a reply of the wrong kind are each reported under the home entry, which has no label.
    std::vector<bridge_core::relay::Problem> problems;
  };
  const std::vector<Case> cases{
      {"held by another desktop",
       [](const terminal_hub::RelayCall&) -> RelayHost::Reply {
         return terminal_hub::RelayReply{reply::Claimed{host_wire::relay::grant::Held{"desk-b"}}};
       },
       {}},
      {"the host failed the claim",
       [](const terminal_hub::RelayCall&) -> RelayHost::Reply { return std::unexpected(std::string("no such layer")); },
       {{std::nullopt, "no such layer"}}},
      {"an unexpected reply",
       [](const terminal_hub::RelayCall&) -> RelayHost::Reply { return terminal_hub::RelayReply{reply::Done{}}; },
       {{std::nullopt, "unexpected reply Done"}}},
  };
  for (const auto& c : cases) {
    RelayHost home;
    RelayHost lab;
    home.link();
    lab.link();
    // This rule gives the same answer to whatever is asked, so the list of calls checked below is
    // what shows that nothing followed the claim.
    home.answer(c.claim);
    RelayState state;
    const std::vector<LayerEntry> entries{{std::nullopt, home_port(home.hub, kLayer)},
                                          {"lab", terminal_hub::HubPort(kLayer, lab.hub)}};
    const Pass pass = relay_pass(entries, state, nullptr, 1000);
    EXPECT_EQ(pass.problems, c.problems) << c.name;
    EXPECT_EQ(pass.moved, 0u) << c.name;
    EXPECT_EQ(home.calls(), std::vector<std::string>{"claim"}) << c.name;
    EXPECT_TRUE(lab.calls().empty()) << c.name;
  }
}

// With no entries there is no home to claim a lease from, and the result equals a default Pass: no
// problem, nothing moved, nothing crossed.
TEST(RelayPass, NoEntriesAskNoHost) {
  RelayState state;
  EXPECT_EQ(relay_pass({}, state, nullptr, 1000), Pass{});
}

// The same state goes through three passes at 1000, 1500 and 2000. The first offers t1 and is told
// to retry, the second comes too early to offer it, and the third offers it again, so the retry
// falls due after 1500 and no later than 2000.
TEST(RelayPass, AMachineThatAsksForLaterLeavesTheItemWaitingForItsRetry) {
  RelayHost home;
  RelayHost lab;
  home.link();
  lab.link();
  home.answer(outbox_of({task("t1", "lab")}));
  lab.answer([](const terminal_hub::RelayCall& call) -> RelayHost::Reply {
    // Only the forward is put off; the other calls get the standard replies, so the item is
    // waiting because of the agent and not because lab failed.
    if (std::holds_alternative<terminal_hub::relay_call::Forward>(call)) {
      return terminal_hub::RelayReply{reply::Forwarded{hb::outcome::Retry{"the agent is busy"}}};
    }
    return RelayHost::standard(call);
  });
  RelayState state;
  const std::vector<LayerEntry> entries{{std::nullopt, home_port(home.hub, kLayer)},
                                        {"lab", terminal_hub::HubPort(kLayer, lab.hub)}};
  const Pass pass = relay_pass(entries, state, nullptr, 1000);
  EXPECT_TRUE(left_waiting(pass));
  EXPECT_TRUE(pass.crossed.empty());
  // Unacknowledged, t1 stays in home's outbox and is handed out again in later passes, so an empty
  // outbox can't explain why the second pass makes no forward.
  EXPECT_EQ(home.count("ack t1"), 0u);
  // Not offered again before its retry is due.
  (void)relay_pass(entries, state, nullptr, 1500);
  EXPECT_EQ(lab.count("forward t1"), 1u);
  (void)relay_pass(entries, state, nullptr, 2000);
  EXPECT_EQ(lab.count("forward t1"), 2u);
}

// A missing machine label is written as "local" on either side, and the crossing's kind decides
// the "result" flag. A task and its result share the id t1, so the flag and the swapped hosts tell
// the two records apart.
TEST(RelayAudit, EachCrossingIsOneRecordByTheDesktop) {
  std::vector<std::string> written;
  const std::vector<bridge_core::relay::Crossed> crossed{
      {"t1", std::nullopt, "lab", bridge_core::relay::CrossedKind::Task},
      {"t1", "lab", std::nullopt, bridge_core::relay::CrossedKind::Result},
  };
  // The sink has run for each crossing by the time the call returns, in the order given, which is
  // why the list can be compared right after it.
  audit_crossings(crossed, "s1:main", [&](audit::Action action) { written.push_back(action.to_json()); });
  EXPECT_EQ(written, (std::vector<std::string>{
                         R"({"kind":"cross_host_task","canvas":"s1:main","task":"t1","from_host":"local","to_host":"lab","result":false,"by":"desktop"})",
                         R"({"kind":"cross_host_task","canvas":"s1:main","task":"t1","from_host":"lab","to_host":"local","result":true,"by":"desktop"})",
                     }));
}

// The connection's state decides first: a hub that is starting or failed is Connecting or Lost
// even with federation on. A connected hub is Linked only when it has federation and isn't
// read-only; either flag alone being wrong makes it Unlinked.
TEST(RelayLink, TheHubsStateAndFlagsNameItsLink) {
  struct Case {
    terminal_hub::HubState state;
    bool federation;
    bool read_only;
    Link link;
  };
  const std::vector<Case> cases{
      {terminal_hub::hub_state::Starting{}, true, false, Link::Connecting},
      {terminal_hub::hub_state::Failed{"refused"}, true, false, Link::Lost},
      {terminal_hub::hub_state::Connected{}, true, false, Link::Linked},
      {terminal_hub::hub_state::Connected{}, true, true, Link::Unlinked},
      {terminal_hub::hub_state::Connected{}, false, false, Link::Unlinked},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    RelayHost host;
    host.link(cases[i].federation, cases[i].read_only);
    host.set_state(cases[i].state);
    EXPECT_EQ(link(host.hub), cases[i].link) << "case " << i;
    // Only a Linked hub may be relayed through, so the other three links must all read as
    // unusable.
    EXPECT_EQ(usable_for_relaying(host.hub), cases[i].link == Link::Linked) << "case " << i;
  }
}

TEST(LeaseKeeper, ARenewalWhileTheLastOneWaitsIsSkipped) {
  RelayHost home;
  home.link();
  // The host now keeps the claim unanswered, which leaves the keeper's worker blocked inside its
  // first renewal until the release.
  home.hold();
  const LeaseKeeper keeper;
  ASSERT_TRUE(keeper.renew(home_port(home.hub, kLayer)));
  // Waits until the claim has reached the host, so the refusal below happens during an unanswered
  // claim.
  home.wait_for("claim");
  EXPECT_FALSE(keeper.renew(home_port(home.hub, kLayer))) << "the worker still waits for the host";
  // The worker becomes free a little after the answer, not together with it, so one attempt
  // straight after this could still be refused; hence the loop.
  home.release();
  // Once the claim is answered the worker takes the next renewal.
  while (!keeper.renew(home_port(home.hub, kLayer))) std::this_thread::yield();
  // An accepted renewal is only handed over, and its claim is made on the worker's thread, so the
  // count has to wait for it. Two claims in all show that the refused renewal was dropped and not
  // queued.
  home.wait_for("claim", 2);
  EXPECT_EQ(home.count("claim"), 2u);
}

}  // namespace
}  // namespace korvale_desktop::machines::relay_keeper
