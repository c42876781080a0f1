#include "bridge_wire/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_wire/command_rules.h"
#include "bridge_wire/debug_text.h"
#include "bridge_wire/testing/test_util.h"
#include "bridge_wire/value.h"

namespace bridge_wire {
namespace {

using testing::expect_reads;
using testing::expect_round_trip;
using testing::Match;
using testing::read_error;
using testing::ReadCase;
using C = WireCommand;

struct Example {
  WireCommand command;
  const char* text;
};

// One of every kind, in catalogue order, in its written form.
std::vector<Example> every_kind() {
  return {
      {C::Identify{}, R"({"type":"identify"})"},
      {C::Peers{}, R"({"type":"peers"})"},
      {C::Roster{}, R"({"type":"roster"})"},
      {C::SendTask{"A", "p", std::nullopt, {}, {}, {}},
       R"({"type":"send_task","recipient":"A","prompt":"p","idempotency_key":null})"},
      {C::NextTask{30000}, R"({"type":"next_task","timeout_ms":30000})"},
      {C::SubmitResult{"T", "done", false},
       R"({"type":"submit_result","task_id":"T","content":"done","failed":false})"},
      {C::CancelTask{"T", {}}, R"({"type":"cancel_task","task_id":"T"})"},
      {C::WaitResult{"T", 600000}, R"({"type":"wait_result","task_id":"T","timeout_ms":600000})"},
      {C::Tasks{}, R"({"type":"tasks"})"},
      {C::Notes{}, R"({"type":"notes"})"},
      {C::NoteRead{"note-3"}, R"({"type":"note_read","note_id":"note-3"})"},
      {C::NoteWrite{"note-3", "x"}, R"({"type":"note_write","note_id":"note-3","content":"x"})"},
      {C::NoteEdit{"note-3", "a", "b"}, R"({"type":"note_edit","note_id":"note-3","old":"a","new":"b"})"},
      {C::NoteAppend{"note-3", "x"}, R"({"type":"note_append","note_id":"note-3","content":"x"})"},
      {C::NoteCreate{{"Plan", std::nullopt}}, R"({"type":"note_create","spec":{"name":"Plan","content":null}})"},
      {C::Screen{"A"}, R"({"type":"screen","peer_id":"A"})"},
      {C::TerminalInput{"A", {27, 91, 65}}, R"({"type":"terminal_input","peer_id":"A","input":[27,91,65]})"},
      {C::Portals{}, R"({"type":"portals"})"},
      {C::Portal{"portal-2", portal::PortalOp{portal::PortalOp::Back{}}},
       R"({"type":"portal","portal_id":"portal-2","op":{"op":"back"}})"},
      {C::PortalCreate{{"https://x", {}, {}, {}}},
       R"({"type":"portal_create","spec":{"url":"https://x","name":null,"size":null,"simulator":null}})"},
      {C::PortalClose{"portal-2"}, R"({"type":"portal_close","portal_id":"portal-2"})"},
      {C::PortalDevices{}, R"({"type":"portal_devices"})"},
      {C::Recruit{{"Ada", {}, {}, {}}},
       R"({"type":"recruit","spec":{"name":"Ada","preset":null,"role":null,"replace":null}})"},
      {C::Dismiss{"Ada"}, R"({"type":"dismiss","peer_id":"Ada"})"},
      {C::Connect{{"Ada", "note-3"}}, R"({"type":"connect","spec":{"from":"Ada","to":"note-3"}})"},
      {C::AgentEvent{"Stop", "{}"}, R"({"type":"agent_event","kind":"Stop","payload":"{}"})"},
      {C::OpenUrl{"https://x"}, R"({"type":"open_url","url":"https://x"})"},
      {C::Sync{}, R"({"type":"sync"})"},
      {C::TaskTaken{"task-1"}, R"({"type":"task_taken","task_id":"task-1"})"},
  };
}

TEST(WireCommand, EveryKindRoundTrips) {
  const auto examples = every_kind();
  ASSERT_EQ(examples.size(), 29u);
  for (size_t k = 0; k < examples.size(); ++k) {
    const auto& e = examples[k];
    EXPECT_EQ(static_cast<size_t>(e.command.kind()), k);
    EXPECT_EQ(json::write(e.command), e.text);
    EXPECT_EQ(expect_round_trip<WireCommand>(e.text), e.command) << e.text;
    auto from_value = bridge_wire::from_value<WireCommand>(to_value(e.command));
    ASSERT_TRUE(from_value) << e.text;
    EXPECT_EQ(*from_value, e.command);
  }
}

TEST(WireCommand, OptionalFields) {
  struct Case {
    WireCommand command;
    const char* text;
  };
  const Case cases[] = {
      {C::SendTask{"A", "p", "k", TaskContract{}, "task-0", "task-1"},
       R"({"type":"send_task","recipient":"A","prompt":"p","idempotency_key":"k","contract":{},"rework_of":"task-0","replaces":"task-1"})"},
      {C::CancelTask{"T", "changed my mind"}, R"({"type":"cancel_task","task_id":"T","reason":"changed my mind"})"},
      {C::Sync{"box"}, R"({"type":"sync","machine":"box"})"},
      {C::TerminalInput{"A", {}}, R"({"type":"terminal_input","peer_id":"A","input":[]})"},
      // A tool that confirms what it wrote out says so; an older bridge skips the word.
      {C::NextTask{30000, true}, R"({"type":"next_task","timeout_ms":30000,"confirms":true})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::write(c.command), c.text);
    EXPECT_EQ(expect_round_trip<WireCommand>(c.text), c.command) << c.text;
  }
}

TEST(WireCommand, ReadingObjects) {
  const ReadCase cases[] = {
      {R"({"prompt":"p","type":"send_task","recipient":"A"})",
       R"({"type":"send_task","recipient":"A","prompt":"p","idempotency_key":null})", true},
      {R"({"type":"send_task","recipient":"A","prompt":"p","contract":null,"rework_of":null})",
       R"({"type":"send_task","recipient":"A","prompt":"p","idempotency_key":null})", true},
      {R"({"type":"tasks","verbose":true})", R"({"type":"tasks"})", true},
      {R"({"type":"wait_result","task_id":"T","timeout_ms":600000})",
       R"({"type":"wait_result","task_id":"T","timeout_ms":600000})", true},
      {R"({"type":"next_task","timeout_ms":18446744073709551615})",
       R"({"type":"next_task","timeout_ms":18446744073709551615})", true},
      {R"({"type":"tasks","type":"notes"})", "duplicate field `type`", false},
      {R"({"type":"tasks","type":"tasks"})", "duplicate field `type`", false},
      {R"({"type":"nope","type":"tasks"})",
       "unknown variant `nope`, expected one of `identify`, `peers`, `roster`, `send_task`, `next_task`, "
       "`submit_result`, `cancel_task`, `wait_result`, `tasks`, `notes`, `note_read`, `note_write`, `note_edit`, "
       "`note_append`, `note_create`, `screen`, `terminal_input`, `portals`, `portal`, `portal_create`, "
       "`portal_close`, `portal_devices`, `recruit`, `dismiss`, `connect`, `agent_event`, `open_url`, `sync`",
       false},
      {R"({"type":"Peers"})", "unknown variant `Peers`", false},
      {R"({"task_id":"T"})", "missing field `type`", false},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier", false},
      {R"({"type":null})", "invalid type: null, expected variant identifier", false},
      {R"("peers")", "invalid type: string \"peers\", expected internally tagged enum WireCommand", false},
      {"null", "invalid type: null, expected internally tagged enum WireCommand", false},
      {R"({"type":"submit_result","task_id":"T","content":"p"})", "missing field `failed`", false},
      {R"({"type":"submit_result","task_id":"T","content":"p","failed":null})",
       "invalid type: null, expected a boolean", false},
      {R"({"type":"next_task"})", "missing field `timeout_ms`", false},
      {R"({"type":"next_task","timeout_ms":-1})", "invalid value: integer `-1`, expected u64", false},
      {R"({"type":"next_task","timeout_ms":1.5})", "invalid type: floating point `1.5`, expected u64", false},
      {R"({"type":"next_task","timeout_ms":"5"})", "invalid type: string \"5\", expected u64", false},
      {R"({"type":"terminal_input","peer_id":"A","input":"abc"})", "invalid type: string \"abc\", expected a sequence",
       false},
      {R"({"type":"terminal_input","peer_id":"A","input":[1,256]})", "invalid value: integer `256`, expected u8",
       false},
      {R"({"type":"terminal_input","peer_id":"A","input":[-1]})", "invalid value: integer `-1`, expected u8", false},
      {R"({"type":"note_read","note_id":"a","note_id":"b"})", "duplicate field `note_id`", false},
      {R"({"type":"note_edit","note_id":"n","old":"a"})", "missing field `new`", false},
      {R"({"type":"recruit","spec":"Ada"})", "invalid type: string \"Ada\", expected struct RecruitSpec", false},
      {R"({"type":"portal","portal_id":"p"})", "missing field `op`", false},
      {R"({"type":"portal","portal_id":"p","op":{"op":"Navigate","url":"x"}})", "unknown variant `Navigate`", false},
      {R"({"type":"sync","machine":7})", "invalid type: integer `7`, expected a string", false},
  };
  expect_reads<WireCommand>(cases, Match::Prefix);
}

TEST(WireCommand, ReadingArrays) {
  const ReadCase cases[] = {
      {R"(["next_task",5000])", R"({"type":"next_task","timeout_ms":5000})", true},
      {R"(["send_task","A","p",null])", R"({"type":"send_task","recipient":"A","prompt":"p","idempotency_key":null})",
       true},
      {R"(["send_task","A","p","k",{},"r","s"])",
       R"({"type":"send_task","recipient":"A","prompt":"p","idempotency_key":"k","contract":{},"rework_of":"r","replaces":"s"})",
       true},
      {R"(["cancel_task","T"])", R"({"type":"cancel_task","task_id":"T"})", true},
      {R"(["cancel_task","T","why"])", R"({"type":"cancel_task","task_id":"T","reason":"why"})", true},
      {R"(["sync"])", R"({"type":"sync"})", true},
      {R"(["sync","box"])", R"({"type":"sync","machine":"box"})", true},
      {R"(["peers"])", R"({"type":"peers"})", true},
      {R"(["terminal_input","A",[104,105]])", R"({"type":"terminal_input","peer_id":"A","input":[104,105]})", true},
      {R"(["send_task","A","p"])", "invalid length 2, expected struct variant WireCommand::SendTask with 6 elements",
       false},
      {R"(["send_task","A","p",null,null,null,null,1])", "invalid length 7, expected 6 elements in sequence", false},
      {R"(["peers",1])", "invalid length 1, expected 0 elements in sequence", false},
      {R"(["next_task"])", "invalid length 0, expected struct variant WireCommand::NextTask with 2 elements", false},
      {R"(["next_task",1,true,2])", "invalid length 3, expected 2 elements in sequence", false},
      {R"(["cancel_task"])", "invalid length 0, expected struct variant WireCommand::CancelTask with 2 elements",
       false},
      {R"(["sync","a","b"])", "invalid length 2, expected 1 element in sequence", false},
      {R"(["note_edit","n","a"])", "invalid length 2, expected struct variant WireCommand::NoteEdit with 3 elements",
       false},
      {"[]", "missing field `type`", false},
      {R"([3,"A","p",null])", "invalid type: integer `3`, expected variant identifier", false},
      {R"(["next_task","5"])", "invalid type: string \"5\", expected u64", false},
  };
  expect_reads<WireCommand>(cases);
}

TEST(WireCommand, IndexTagsOnlyFromBufferedContent) {
  // A line names the kind; a buffered value may give its number.
  EXPECT_EQ(read_error<WireCommand>(R"({"type":1})"), "invalid type: integer `1`, expected variant identifier");
  auto peers = read_buffered<WireCommand>(R"({"type":1})");
  ASSERT_TRUE(peers) << peers.error().text();
  EXPECT_EQ(peers->kind(), CommandKind::Peers);
  auto sync = read_buffered<WireCommand>(R"({"type":27,"machine":"m"})");
  ASSERT_TRUE(sync);
  EXPECT_EQ(json::write(*sync), R"({"type":"sync","machine":"m"})");
  auto tree = json::parse_tree(R"({"task_id":"T","type":6})");
  ASSERT_TRUE(tree);
  auto cancel = from_value<WireCommand>(*tree);
  ASSERT_TRUE(cancel) << cancel.error().text();
  EXPECT_EQ(cancel->kind(), CommandKind::CancelTask);
  auto array = read_buffered<WireCommand>(R"([4,100])");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, WireCommand(C::NextTask{100}));

  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"type":29})", "invalid value: integer `29`, expected variant index 0 <= i < 29"},
      {R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":1.0})", "invalid type: floating point `1.0`, expected variant identifier"},
      {R"({"type":99999999999999999999})", "invalid type: floating point `1e20`, expected variant identifier"},
  };
  for (const auto& c : cases) {
    auto r = read_buffered<WireCommand>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
  }
  // The buffered mode ends with its read.
  EXPECT_FALSE(json::read<WireCommand>(R"({"type":1})"));
}

TEST(WireCommand, KindsRightsAndWaits) {
  EXPECT_EQ(command_name(CommandKind::Identify), "identify");
  EXPECT_EQ(command_name(CommandKind::Sync), "sync");
  EXPECT_EQ(WireCommand(C::TerminalInput{}).name(), "terminal_input");

  EXPECT_FALSE(rights(CommandKind::Identify).needs_authentication);
  for (int k = 1; k < 28; ++k) EXPECT_TRUE(rights(static_cast<CommandKind>(k)).needs_authentication) << k;
  for (CommandKind k : {CommandKind::NoteCreate, CommandKind::PortalCreate, CommandKind::Recruit, CommandKind::Dismiss,
                        CommandKind::Connect}) {
    EXPECT_TRUE(rights(k).orchestrator_only);
    EXPECT_TRUE(rights(k).canvas_request);
  }
  EXPECT_FALSE(rights(CommandKind::Sync).orchestrator_only);
  EXPECT_TRUE(rights(CommandKind::Sync).canvas_request);
  int crossing = 0;
  for (int k = 0; k < 28; ++k) crossing += rights(static_cast<CommandKind>(k)).may_cross_machines ? 1 : 0;
  EXPECT_EQ(crossing, 5);
  EXPECT_TRUE(rights(CommandKind::Screen).may_cross_machines);
  EXPECT_EQ(rights(CommandKind::SubmitResult).task_party, TaskParty::Recipient);
  EXPECT_EQ(rights(CommandKind::WaitResult).task_party, TaskParty::Sender);
  EXPECT_EQ(rights(CommandKind::CancelTask).task_party, TaskParty::Sender);

  EXPECT_EQ(answered_with(CommandKind::NoteEdit), ResponseKind::NoteAppended);
  EXPECT_EQ(answered_with(CommandKind::WaitResult), ResponseKind::TaskResult);
  EXPECT_EQ(answered_with(CommandKind::PortalDevices), ResponseKind::Error);

  EXPECT_EQ(bridge_wait_ms(C::NextTask{600000}), 600000u);
  EXPECT_EQ(bridge_wait_ms(C::WaitResult{"T", 0}), 0u);
  EXPECT_EQ(bridge_wait_ms(C::NoteRead{"n"}), 15000u);
  EXPECT_EQ(bridge_wait_ms(C::Recruit{}), 15000u);
  EXPECT_EQ(bridge_wait_ms(C::Portal{}), 60000u);
  EXPECT_EQ(bridge_wait_ms(C::Sync{}), 45000u);
  EXPECT_EQ(bridge_wait_ms(C::Peers{}), 0u);
  EXPECT_EQ(bridge_wait_ms(C::SendTask{}), 0u);
}

TEST(WireCommand, DiagnosticForm) {
  EXPECT_EQ(debug_text(WireCommand(C::Peers{})), "Peers");
  EXPECT_EQ(debug_text(WireCommand(C::TerminalInput{"A", {1, 2}})), "TerminalInput { peer_id: \"A\", input: [1, 2] }");
  EXPECT_EQ(debug_text(WireCommand(C::NoteEdit{"n", "a", "b"})), "NoteEdit { note_id: \"n\", old: \"a\", new: \"b\" }");
}

}  // namespace
}  // namespace bridge_wire
