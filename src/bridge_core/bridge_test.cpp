/*
 * Drives a Bridge through its request handling against a test host and checks the answers, down to
 * the exact error texts. Layer holds the bridge and the host together: request() builds a request
 * with the peer's token, call() gives the raw Outcome, answer() the response. error_text() gives
 * "kind: message", or "" for a success, so one table can mix both. Most tests start from canvas(),
 * whose wiring decides who may reach what. Several cases break two rules at once, and the error
 * they expect fixes the order of the checks.
 */
#include <gtest/gtest.h>

#include "bridge_core/ids.h"
#include "bridge_core/testing/layer.h"

namespace bridge_core {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::error_text;
using bridge_core_testing::Layer;
using bridge_core_testing::note_edge;
using bridge_core_testing::peer_edge;
using bridge_core_testing::portal_edge;
using bridge_core_testing::token_for;
using bridge_core_testing::topology;
using Cmd = bw::WireCommand;
using Resp = bw::WireResponse;
using Op = bw::portal::PortalOp;

// Alice (1, an Orchestrator) with Bob (2), the notes Plan (10) and Spec (11,
// locked), and the portal Docs (20); Eve (3) is wired to nothing.
hw::Topology canvas() {
  // The two note edges name their ends in opposite orders, and the roster test expects both notes,
  // so an edge must count from either end. Alice's last argument makes her the Orchestrator.
  return topology({agent(1, "Alice", "codex", std::nullopt, true), agent(2, "Bob"), agent(3, "Eve")},
                  {peer_edge(1, 2), note_edge(1, 10), note_edge(11, 1), portal_edge(1, 20)},
                  {{10, "Plan", false, std::nullopt, std::nullopt}, {11, "Spec", true, std::nullopt, std::nullopt}},
                  {{20, "Docs", "https://docs.example", std::nullopt}});
}

// A plus sign and leading zeros are accepted, so several texts can name one node. The largest
// 64-bit number passes and the next one is refused, where wrapping round would have made it node
// 0.
TEST(BridgeIds, ReadLenientlyWithinSixtyFourBits) {
  const struct {
    std::string_view text;
    std::optional<uint64_t> node;
  } cases[] = {
      {"terminal-7", 7},
      {"terminal-+7", 7},
      {"terminal-007", 7},
      {"terminal-18446744073709551615", UINT64_MAX},
      {"terminal-18446744073709551616", std::nullopt},
      {"terminal--7", std::nullopt},
      {"terminal-", std::nullopt},
      {"terminal-+", std::nullopt},
      {"terminal-7 ", std::nullopt},
      {"Terminal-7", std::nullopt},
      {"note-7", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_terminal_id(c.text), c.node) << c.text;
}

TEST(BridgeAuth, OnlyARegisteredTokenOfATopologyAgentPasses) {
  Layer l(canvas());
  const std::string good = token_for(1);
  std::string last_byte = good;
  // Changes the last character but not the length, so just a comparison that runs to the end tells
  // the two tokens apart. The table adds a shortened and a lengthened token for the opposite
  // reason.
  last_byte.back() = last_byte.back() == '0' ? '1' : '0';
  const struct {
    std::string peer;
    std::string token;
    std::optional<uint64_t> node;
  } cases[] = {
      {"terminal-1", good, 1},
      {"terminal-+1", good, 1},
      {"terminal-1", last_byte, std::nullopt},
      {"terminal-1", good.substr(0, 63), std::nullopt},
      {"terminal-1", good + "0", std::nullopt},
      {"terminal-2", good, std::nullopt},
      {"terminal-99", good, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(l.bridge.authenticate({c.peer, c.token}), c.node) << c.peer << " " << c.token;

  // A token survives topology changes; a node that leaves is refused until it is back.
  const auto full = l.bridge.topology();
  // `full` is a copy, since plain auto drops the reference topology() returns; it still holds the
  // old canvas after this replaces the bridge's own.
  l.bridge.set_topology(topology({agent(2, "Bob")}, {}));
  EXPECT_FALSE(l.bridge.authenticate({"terminal-1", good}));
  l.bridge.set_topology(full);
  EXPECT_EQ(l.bridge.authenticate({"terminal-1", good}), 1u);
  // The agent is on the canvas again by now, so the refusal that follows comes from the missing
  // token alone.
  l.bridge.forget_token(1);
  EXPECT_FALSE(l.bridge.authenticate({"terminal-1", good}));
  // A token too short to be a secret is never registered.
  EXPECT_FALSE(l.bridge.set_token(1, "short"));
  EXPECT_FALSE(l.bridge.authenticate({"terminal-1", "short"}));
}

// Identify is answered even with a wrong token, but not with a wrong version. The second request
// still carries the bad token and gets the version error, so the version is checked before
// anything else.
TEST(BridgeHandle, VersionIdentifyAndAuthenticationComeFirst) {
  Layer l(canvas());
  auto request = l.request(1, Cmd::Identify{});
  request.auth.token = "wrong";
  EXPECT_EQ(reply_of(l.bridge.handle(l.host, request))->get_if<Resp::Identified>()->endpoint, "w-test.sock");
  request.version = 2;
  EXPECT_EQ(error_text(*reply_of(l.bridge.handle(l.host, request))),
            "unsupported_version: unsupported bridge protocol version 2");
  auto peers = l.request(1, Cmd::Peers{});
  // Bob's token is a registered one, but it proves terminal-2, not the terminal-1 this request
  // claims to be.
  peers.auth.token = token_for(2);
  EXPECT_EQ(error_text(*reply_of(l.bridge.handle(l.host, peers))),
            "authentication_failed: this terminal is not registered with the bridge");
}

TEST(BridgeHandle, RosterListsWhatIsWiredToThePeer) {
  Layer l(canvas());
  const auto roster = l.answer(1, Cmd::Roster{});
  const auto* r = roster.get_if<Resp::Roster>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->you.id, "terminal-1");
  EXPECT_TRUE(r->you.orchestrator);
  EXPECT_EQ(r->you.task_address->canonical(), "korvale://ws/cv/base/terminal-1");
  ASSERT_EQ(r->peers.size(), 1u);
  EXPECT_EQ(r->peers[0].display_name, "Bob");
  EXPECT_EQ(r->peers[0].capabilities,
            (std::vector<std::string>{"receive_tasks", "return_results", "read_notes", "update_notes", "task_links"}));
  ASSERT_EQ(r->notes.size(), 2u);
  // The locked note Spec is listed all the same: a lock takes away writing, not sight.
  EXPECT_FALSE(r->notes[1].writable);
  ASSERT_EQ(r->portals.size(), 1u);
  EXPECT_EQ(r->portals[0].url, "https://docs.example");
  EXPECT_TRUE(r->cross_canvas_peers.empty());
  // Eve is wired to nothing, which makes her roster empty rather than an error.
  const auto lonely = l.answer(3, Cmd::Roster{});
  EXPECT_TRUE(lonely.get_if<Resp::Roster>()->peers.empty());
}

TEST(BridgeHandle, NotesAreFoundByIdOrTitleAndChangedWithinLimits) {
  Layer l(canvas());
  l.host.set_note(10, "aaa");
  l.host.set_note(11, "locked text");
  const auto read = l.answer(1, Cmd::NoteRead{"plan"});
  ASSERT_NE(read.get_if<Resp::Note>(), nullptr) << error_text(read);
  EXPECT_EQ(read.get_if<Resp::Note>()->note.content, "aaa");
  EXPECT_EQ(read.get_if<Resp::Note>()->note.revision, bw::limits::note_revision("aaa"));

  // The rows run in order on one note, so each `after` is the text the next row starts from and a
  // moved row breaks those below it. Matches are counted without overlap: "aa" is found once in
  // "aaa", giving "ba", while "x" is found twice in "xx" and is refused. 524'289 is one byte over
  // 512 KiB.
  const struct {
    Cmd command;
    std::string error;  // "" when it succeeds
    std::string after;
  } cases[] = {
      {Cmd::NoteEdit{"note-10", "aa", "b"}, "", "ba"},
      {Cmd::NoteEdit{"note-10", "zz", "b"}, "not_found: note does not contain that text", "ba"},
      {Cmd::NoteWrite{"note-10", "xx"}, "", "xx"},
      {Cmd::NoteEdit{"note-10", "x", "y"}, "conflict: note contains that text more than once", "xx"},
      {Cmd::NoteAppend{"note-10", ""}, "invalid_request: nothing to append", "xx"},
      // An append starts a line of its own, once: never glued onto the
      // note's last line, never a blank line added.
      {Cmd::NoteAppend{"Plan", "!"}, "", "xx\n!"},
      {Cmd::NoteAppend{"Plan", "more\n"}, "", "xx\n!\nmore\n"},
      {Cmd::NoteAppend{"Plan", "last"}, "", "xx\n!\nmore\nlast"},
      {Cmd::NoteAppend{"Plan", "\nown break"}, "", "xx\n!\nmore\nlast\nown break"},
      {Cmd::NoteWrite{"note-10", "xx!"}, "", "xx!"},
      {Cmd::NoteWrite{"note-10", std::string(524'289, 'n')}, "invalid_request: note would exceed 512 KiB", "xx!"},
      {Cmd::NoteWrite{"spec", "x"},
       "forbidden: the note \"Spec\" is locked, so it can be read but not changed; only the user can unlock it on "
       "the canvas",
       "xx!"},
      {Cmd::NoteRead{"note-12"},
       "not_found: no note named \"note-12\" is on this canvas; `korvale list` shows the notes wired to this terminal",
       "xx!"},
      {Cmd::NoteRead{"Todo"},
       "not_found: no note named \"Todo\" is on this canvas; `korvale list` shows the notes wired to this terminal",
       "xx!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(l.answer(1, c.command)), c.error);
    // Checked after refused rows as well: an error must leave the note as it was.
    EXPECT_EQ(l.host.note(10), c.after);
  }
  // Plan exists but has no edge to Bob, so he is told it is not wired, not that it is missing.
  EXPECT_EQ(error_text(l.answer(2, Cmd::NoteRead{"Plan"})),
            "forbidden: the note \"Plan\" is not wired to this terminal; wire it on the canvas");
  // Exactly 512 KiB is still accepted. A write is answered with the same response type as an
  // append.
  EXPECT_EQ(
      l.answer(1, Cmd::NoteWrite{"note-10", std::string(524'288, 'n')}).get_if<Resp::NoteAppended>()->result.bytes,
      524'288u);
}

TEST(BridgeHandle, PortalOperationsGoToConnectedPortalsAndWebAddressesOnly) {
  Layer l(canvas());
  // call() rather than answer(), because the bridge does not run the operation: it gives back an
  // outcome with the portal and its address for the server to carry out. "docs" finds "Docs", so
  // names ignore case.
  const auto out = l.call(1, Cmd::Portal{"docs", Op{Op::Reload{}}});
  const auto* portal = std::get_if<outcome::Portal>(&out);
  ASSERT_NE(portal, nullptr);
  EXPECT_EQ(portal->portal, 20u);
  EXPECT_EQ(portal->address, "https://docs.example");
  // The cast gives std::get_if an lvalue whose address it can take. The temporary lives to the end
  // of the full expression, so the pointer is compared with null there and not kept. The spaces
  // around the address do not get it refused.
  EXPECT_NE(std::get_if<outcome::Portal>(
                &static_cast<const Outcome&>(l.call(1, Cmd::Portal{"portal-20", Op{Op::Navigate{" about:blank "}}}))),
            nullptr);

  const struct {
    uint64_t peer;
    Cmd command;
    std::string error;
  } cases[] = {
      {1, Cmd::Portal{"portal-20", Op{Op::Adb{{"shell"}}}},
       "invalid_request: adb is not available on a browser portal"},
      {2, Cmd::Portal{"portal-20", Op{Op::Adb{{"shell"}}}},
       "forbidden: the portal \"Docs\" is not wired to this terminal; wire it on the canvas"},
      {1, Cmd::Portal{"Wiki", Op{Op::Reload{}}},
       "not_found: no portal named \"Wiki\" is on this canvas; `korvale list` shows the portals wired to this "
       "terminal"},
      {1, Cmd::Portal{"Docs", Op{Op::Navigate{"file:///etc/passwd"}}},
       "invalid_request: portals open only http:// or https:// addresses, or about:blank"},
      {1, Cmd::Portal{"Docs", Op{Op::TabNew{"chrome://settings"}}},
       "invalid_request: portals open only http:// or https:// addresses, or about:blank"},
      {1, Cmd::Portal{"Docs", Op{Op::Navigate{"HTTPS://example.com"}}},
       "invalid_request: portals open only http:// or https:// addresses, or about:blank"},
      {1, Cmd::PortalDevices{}, "conflict: device portals are not available yet; browser portals are"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(l.answer(c.peer, c.command)), c.error);
}

TEST(BridgeHandle, RawInputIsWrittenAuditedAndRefusedWhereItMustBe) {
  Layer l(canvas());
  const auto written = l.answer(1, Cmd::TerminalInput{"Bob", {'l', 's', '\r'}});
  EXPECT_EQ(written.get_if<Resp::TerminalInputWritten>()->bytes, 3u);
  EXPECT_EQ(l.host.bytes_into(2), (std::vector<std::vector<uint8_t>>{{'l', 's', '\r'}}));
  ASSERT_EQ(l.host.audits().size(), 1u);
  EXPECT_EQ(l.host.audits()[0].kind(), "raw_input_sent");
  EXPECT_EQ(error_text(l.answer(1, Cmd::TerminalInput{"Bob", {}})),
            "invalid_request: terminal input must be 1 byte to 1 MiB");
  // Eve is not wired to Alice, yet the answer names the organisation's rule: that rule is checked
  // before the target.
  auto strict = canvas();
  strict.forbid_raw_input = true;
  l.bridge.set_topology(strict);
  EXPECT_EQ(error_text(l.answer(1, Cmd::TerminalInput{"Eve", {'x'}})),
            "forbidden: your organisation does not allow raw terminal input (--raw); send a task instead");
}

// What the host could not write says why: a terminal with nothing running
// in it is not found, as for its screen; one that takes no input now is
// held, and one that failed a conflict, with the host's own words.
TEST(BridgeHandle, RawInputTheHostCouldNotWriteIsAnsweredByItsKind) {
  using bridge_core::HostFailure;
  // The first two rows expect the same text, so the sender cannot tell a terminal already stopped
  // from one that ended during the write.
  const struct {
    const char* what;
    std::optional<HostFailure> failure;  // none: the terminal runs no program
    std::string error;
  } cases[] = {
      {"not running", std::nullopt,
       "not_found: Bob has no running terminal; the user can start it again from its node's menu (Restart)"},
      {"ended under it", HostFailure::not_running("PTY session is not running"),
       "not_found: Bob has no running terminal; the user can start it again from its node's menu (Restart)"},
      {"held", HostFailure::held("PTY input queue is full"),
       "held: Bob's terminal takes no more input for now: what was typed into it before is still going in; try again "
       "in a moment"},
      {"failed", HostFailure::io("PTY i/o failed: write: Input/output error (os error 5)"),
       "conflict: nothing was typed into Bob's terminal (PTY i/o failed: write: Input/output error (os error 5)); see "
       "it with `korvale check \"Bob\"`, or the user can restart it from its node's menu"},
  };
  for (const auto& c : cases) {
    // A new layer for each row, so that a failure set on Bob's terminal or an audit entry does not
    // carry over to the next.
    Layer l(canvas());
    if (c.failure) {
      l.host.fail_input(2, *c.failure);
    } else {
      l.host.set_running(2, false);
    }
    EXPECT_EQ(error_text(l.answer(1, Cmd::TerminalInput{"Bob", {'x'}})), c.error) << c.what;
    EXPECT_TRUE(l.host.bytes_into(2).empty()) << c.what;
    EXPECT_TRUE(l.host.audits().empty()) << c.what << ": nothing was sent";
  }
}

TEST(BridgeHandle, OpenUrlTakesOneWebAddress) {
  Layer l(canvas());
  EXPECT_EQ(l.answer(1, Cmd::OpenUrl{"  https://example.com/a  "}).kind(), bw::ResponseKind::UrlOpened);
  EXPECT_EQ(l.host.opened(), (std::vector<std::string>{"https://example.com/a"}));
  // The upper-case scheme is refused here as for portals. Spaces around an address are trimmed, as
  // above, but a tab inside one is not removed: the whole address is refused.
  for (const auto* bad : {"ftp://x", "HTTPS://x", "https://a\tb", "javascript:alert(1)"}) {
    EXPECT_EQ(error_text(l.answer(1, Cmd::OpenUrl{bad})),
              "invalid_request: open takes one http:// or https:// address of at most 8 KiB")
        << bad;
  }
}

TEST(BridgeHandle, OnlyOrchestratorsChangeTheCanvasButAnyoneMaySync) {
  Layer l(canvas());
  const std::string refused =
      "forbidden: this terminal is not an Orchestrator; only an agent the user marks Orchestrator (right-click it on "
      "the canvas) may change the canvas";
  EXPECT_EQ(error_text(l.answer(2, Cmd::Recruit{{"Helper", "codex", std::nullopt, std::nullopt}})), refused);
  // Three of these commands carry no arguments set by the test and still get the Orchestrator
  // error, so the role is checked before the contents.
  for (const Cmd& changing : {Cmd{Cmd::NoteCreate{}}, Cmd{Cmd::PortalCreate{}}, Cmd{Cmd::Dismiss{"Alice"}},
                              Cmd{Cmd::Connect{}}}) {
    EXPECT_EQ(error_text(l.answer(2, changing)), refused) << changing.name();
  }
  // Bob may sync: he gets an outcome that asks the caller to wait for an intent, not a refusal.
  EXPECT_TRUE(std::holds_alternative<outcome::WaitIntent>(l.call(2, Cmd::Sync{})));
}

TEST(BridgeHandle, TheTasksListShowsBothSidesAndWaitingMachines) {
  Layer l(topology({agent(1, "Alice"), agent(2, "Bob"), agent(5, "Far", "codex", std::nullopt, false, "m2")},
                   {peer_edge(1, 2), peer_edge(1, 5)}));
  l.send(1, "Bob", "one");
  l.send(2, "Alice", "two");
  l.send(1, "Far", "three");
  // Set after the task for Far was sent, and still expected in its row, so the list looks the note
  // up when it is answered.
  l.bridge.set_machine_note("m2", "the machine is asleep");
  const auto listed = l.answer(1, Cmd::Tasks{});
  // A reference into `listed`, which is therefore kept in a variable; taken from a temporary
  // answer it would dangle.
  const auto& rows = listed.get_if<Resp::Tasks>()->tasks;
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_TRUE(rows[2].forwarded.has_value());
  EXPECT_EQ(rows[2].forwarded->state, bw::ForwardedState::Queued);
  EXPECT_EQ(rows[2].forwarded->waiting, "the machine is asleep");
  // Alice is an end of all three tasks, Bob of two: "three" went from Alice to Far, so he does not
  // see it.
  EXPECT_EQ(l.answer(2, Cmd::Tasks{}).get_if<Resp::Tasks>()->tasks.size(), 2u);
  // The canvas's name of every agent the rows name, by its id.
  EXPECT_EQ(listed.get_if<Resp::Tasks>()->names,
            (bw::Names{{"terminal-1", "Alice"}, {"terminal-2", "Bob"}, {"terminal-5", "Far"}}));
}

TEST(BridgeHandle, AResultIsAnsweredWithTheNamesOfBothEnds) {
  Layer l(topology({agent(1, "Alice"), agent(2, "Bob")}, {peer_edge(1, 2)}));
  const auto id = l.send(1, "Bob", "one");
  ASSERT_EQ(l.bridge.submit_result(l.host, 2, id, "done", false).index(), 0u);
  // The result is already in, so this wait is answered at once with a response.
  const auto waited = l.answer(1, Cmd::WaitResult{id, 0});
  const auto* answer = waited.get_if<Resp::TaskResult>();
  ASSERT_NE(answer, nullptr) << error_text(waited);
  EXPECT_EQ(answer->names, (bw::Names{{"terminal-1", "Alice"}, {"terminal-2", "Bob"}}));
  // Renamed on the canvas: the next answer has the new name.
  l.bridge.set_topology(topology({agent(1, "Alice"), agent(2, "Robert")}, {peer_edge(1, 2)}));
  // The same result is asked for a second time, so reading it does not use it up. The task was
  // made while terminal-2 was still Bob, which shows that names are looked up for each answer and
  // not stored with the task.
  EXPECT_EQ(l.answer(1, Cmd::WaitResult{id, 0}).get_if<Resp::TaskResult>()->names.at("terminal-2"), "Robert");
}

}  // namespace
}  // namespace bridge_core
