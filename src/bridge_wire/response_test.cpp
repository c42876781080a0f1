/*
 * Pins down the JSON form of `WireResponse` in both directions. One example of each kind is
 * written, read back from text and converted through a value tree, and the outcomes are compared
 * with a fixed text. Tables of unusual objects and arrays then fix what the reader tolerates and
 * the exact message it gives otherwise. The peer, task and result constants are spliced into the
 * expected texts, so a constant and its text must change together. The order of the example list
 * matters, because a position in it is compared with the numeric kind.
 */
#include "bridge_wire/response.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
using R = WireResponse;

// The struct and `kPeerText` describe the same peer and must be edited as a pair. The empty third
// member is the role, which is written out as `"role":null` and not left out, while the address
// becomes a nested `task_address` object.
const PeerSummary kPeer{"terminal-1", "Ada", {}, "codex", true, PeerAddress{"w", "c", "base", 1}, {"task_links"}};
constexpr const char* kPeerText =
    R"({"id":"terminal-1","display_name":"Ada","role":null,"agent":"codex","orchestrator":true,"task_address":{"workspace":"w","canvas":"c","layer":"base","node_id":1},"capabilities":["task_links"]})";
// The fields appear in `kTaskText` in the same order as here. The state is written in lower case,
// so `TaskState::Pending` becomes `"pending"`.
const TaskDelivery kTask{"task-1", "terminal-1", "terminal-2", 5, TaskState::Pending, "p"};
constexpr const char* kTaskText =
    R"({"id":"task-1","sender":"terminal-1","recipient":"terminal-2","created_at_ms":5,"state":"pending","prompt":"p"})";
// The first member is written as `task_id` here, whereas a delivery writes its own as `id`. The 9
// is the completion time that the text carries as `completed_at_ms`.
const TaskResult kResult{"task-1", "terminal-1", "terminal-2", 9, TaskState::Completed, "ok"};
constexpr const char* kResultText =
    R"({"task_id":"task-1","sender":"terminal-1","recipient":"terminal-2","completed_at_ms":9,"state":"completed","content":"ok"})";

// Fills the `@` marks of a pattern from left to right, first with `a` and then with `b`. With
// `{"task":@}` and a task text, the first pass puts the text in and the second finds no mark and
// stops. A pattern with one mark can therefore leave `b` at its default.
std::string with(const char* pattern, const char* a, const char* b = "") {
  std::string out = pattern;
  for (const char* piece : {a, b}) {
    // The search starts again at the front of the text for the second piece. A first piece that
    // itself held an `@` would have that mark replaced by `b`, so the texts passed in must be free
    // of the character.
    const size_t at = out.find('@');
    if (at == std::string::npos) break;
    out.replace(at, 1, piece);
  }
  return out;
}

// Pairs a response with the exact text it must be written as, including the order of the fields
// and the absence of spaces.
struct Example {
  WireResponse response;
  std::string text;
};

// The entries stand in the order of `ResponseKind`, starting at 0 with `identified` and ending at
// 27 with `task_taken`. An entry added or moved out of step makes the kind comparison in
// `EveryKindRoundTrips` fail for it and for those it displaces. Lists and optional values are
// mostly kept empty or short here, and their other forms are covered by separate expectations.
std::vector<Example> every_kind() {
  return {
      {R::Identified{"w-00112233445566778899aabbccddeeff.sock"},
       R"({"type":"identified","endpoint":"w-00112233445566778899aabbccddeeff.sock"})"},
      {R::Peers{{kPeer}}, with(R"({"type":"peers","peers":[@]})", kPeerText)},
      {R::Roster{kPeer, {}, {}, {ConnectedNoteSummary{"note-3", "Plan", true, {}}}, {{"portal-4", "Docs", ""}}},
       with(
           R"({"type":"roster","you":@,"peers":[],"cross_canvas_peers":[],"notes":[{"id":"note-3","title":"Plan","writable":true}],"portals":[{"id":"portal-4","name":"Docs","url":""}]})",
           kPeerText)},
      {R::TaskSent{kTask}, with(R"({"type":"task_sent","task":@})", kTaskText)},
      {R::NextTask{std::nullopt}, R"({"type":"next_task","task":null})"},
      {R::ResultSubmitted{kResult}, with(R"({"type":"result_submitted","result":@})", kResultText)},
      {R::TaskCancelled{kResult, {"task-1", "task-2"}},
       with(R"({"type":"task_cancelled","result":@,"cancelled":["task-1","task-2"]})", kResultText)},
      {R::TaskResult{std::nullopt}, R"({"type":"task_result","result":null})"},
      {R::Tasks{{TaskSummary{kTask, std::nullopt, false, std::nullopt}}},
       with(R"({"type":"tasks","tasks":[{"delivery":@,"result":null,"result_unread":false}]})", kTaskText)},
      {R::Notes{{}}, R"({"type":"notes","notes":[]})"},
      {R::Note{{"note-3", "Plan", "abc", "fnv1a-e71fa2190541574b"}},
       R"({"type":"note","note":{"id":"note-3","title":"Plan","content":"abc","revision":"fnv1a-e71fa2190541574b"}})"},
      {R::NoteAppended{{"note-3", "fnv1a-cbf29ce484222325", 15}},
       R"({"type":"note_appended","result":{"id":"note-3","revision":"fnv1a-cbf29ce484222325","bytes":15}})"},
      {R::NoteCreated{{"note-3", "Plan"}}, R"({"type":"note_created","note":{"id":"note-3","name":"Plan"}})"},
      {R::Screen{"$ ls\nREADME"}, R"({"type":"screen","text":"$ ls\nREADME"})"},
      {R::TerminalInputWritten{5}, R"({"type":"terminal_input_written","bytes":5})"},
      {R::Portals{{{"portal-4", "Docs", "https://x"}}},
       R"({"type":"portals","portals":[{"id":"portal-4","name":"Docs","url":"https://x"}]})"},
      {R::Portal{portal::PortalReply{portal::PortalReply::Done{}}}, R"({"type":"portal","reply":{"type":"done"}})"},
      {R::PortalCreated{{"portal-4", "Docs"}}, R"({"type":"portal_created","portal":{"id":"portal-4","name":"Docs"}})"},
      {R::PortalClosed{}, R"({"type":"portal_closed"})"},
      {R::PortalDevices{"none"}, R"({"type":"portal_devices","text":"none"})"},
      {R::Recruited{{"terminal-9", "Bo", false}},
       R"({"type":"recruited","peer":{"id":"terminal-9","name":"Bo","replaced":false}})"},
      {R::Dismissed{{"terminal-9", "Bo"}}, R"({"type":"dismissed","peer":{"id":"terminal-9","name":"Bo"}})"},
      {R::Connected{{"Ada", "Plan"}}, R"({"type":"connected","pair":{"from":"Ada","to":"Plan"}})"},
      {R::AgentEventAccepted{}, R"({"type":"agent_event_accepted"})"},
      {R::UrlOpened{}, R"({"type":"url_opened"})"},
      {R::Synced{{"box: up to date"}}, R"({"type":"synced","lines":["box: up to date"]})"},
      {error(ErrorCode::Conflict, "the bridge is busy; try again"),
       R"({"type":"error","code":"conflict","message":"the bridge is busy; try again"})"},
      {R::TaskTaken{"task-1"}, R"({"type":"task_taken","task_id":"task-1"})"},
  };
}

// A bridge that waits for the tool's word that it wrote the task out says
// so beside the task; an older tool skips the word.
TEST(WireResponse, AConfirmedTaskSaysSo) {
  // The `confirm` field is written when it is true. The same task without the flag is written with
  // no `confirm` at all, as the end of `EveryKindRoundTrips` expects, so the text stays the same
  // for a bridge that does not wait.
  EXPECT_EQ(json::write(WireResponse(R::NextTask{kTask, true})),
            with(R"({"type":"next_task","task":@,"confirm":true})", kTaskText));
  // Reading the same text must bring the flag back as well as the task. A reader that skipped the
  // field would still succeed here, and the comparison of the whole value below is what would
  // catch it.
  auto read = json::read<WireResponse>(with(R"({"type":"next_task","task":@,"confirm":true})", kTaskText));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, WireResponse(R::NextTask{kTask, true}));
}

TEST(WireResponse, EveryKindRoundTrips) {
  const auto examples = every_kind();
  // Stops the test when the list no longer has 28 entries, so that a kind added to or dropped from
  // the examples must be matched by a deliberate change here.
  ASSERT_EQ(examples.size(), 28u);
  for (size_t k = 0; k < examples.size(); ++k) {
    const auto& e = examples[k];
    // Ties the place in the list to the number of the enumerator. For example, `Roster` stands
    // third, so its kind must convert to 2. The same numbers serve as tags in
    // `IndexTagsOnlyFromBufferedContent`, so reordering the kinds changes what a numeric tag
    // means.
    EXPECT_EQ(static_cast<size_t>(e.response.kind()), k);
    EXPECT_EQ(json::write(e.response), e.text);
    // The value read from the text is compared with the original response too, since two equal
    // texts alone would not show that a field was stored in the right member.
    EXPECT_EQ(expect_round_trip<WireResponse>(e.text), e.response) << e.text;
    // Takes a second route that goes through a value tree and involves no JSON text. A kind can
    // work in one route and fail in the other, so both are checked for every example.
    auto back = from_value<WireResponse>(to_value(e.response));
    ASSERT_TRUE(back) << e.text;
    EXPECT_EQ(*back, e.response);
  }
  // The list holds `next_task` and `task_result` with null, so the filled forms are checked here.
  // Together they show that a missing task is written as null while an unset `confirm` is left
  // out.
  EXPECT_EQ(json::write(WireResponse(R::NextTask{kTask})), with(R"({"type":"next_task","task":@})", kTaskText));
  EXPECT_EQ(json::write(WireResponse(R::TaskResult{kResult})),
            with(R"({"type":"task_result","result":@})", kResultText));
}

// In a case marked true, the second text is what the value is written as after reading, so it
// shows defaults filled in and unknown fields dropped. In a case marked false, it is the full
// error message. These messages are compared literally, so rewording one in the reader means
// changing it here.
TEST(WireResponse, ReadingObjects) {
  // The accepted cases show that the tag may follow the other fields, that unknown fields are
  // skipped and that an absent optional becomes null. A roster may lack `cross_canvas_peers` and
  // `portals`, which then become empty lists, but an explicit null for either is refused. `notes`
  // and `cancelled` have no such default. Counts reach 18446744073709551615, the largest 64-bit
  // unsigned number, while -5 is reported as a bad value and 5.5 as a bad type. An error code may
  // also come as an object with one null entry.
  const ReadCase cases[] = {
      {R"({"type":"portal_closed","extra":[1,2]})", R"({"type":"portal_closed"})", true},
      {R"({"endpoint":"w-1.sock","type":"identified"})", R"({"type":"identified","endpoint":"w-1.sock"})", true},
      {R"({"type":"next_task"})", R"({"type":"next_task","task":null})", true},
      {R"({"type":"task_result"})", R"({"type":"task_result","result":null})", true},
      {R"({"type":"task_result","result":null})", R"({"type":"task_result","result":null})", true},
      {with(R"({"type":"roster","you":@,"peers":[],"notes":[]})", kPeerText),
       with(R"({"type":"roster","you":@,"peers":[],"cross_canvas_peers":[],"notes":[],"portals":[]})", kPeerText),
       true},
      {with(R"({"type":"task_cancelled","result":@,"cancelled":[]})", kResultText),
       with(R"({"type":"task_cancelled","result":@,"cancelled":[]})", kResultText), true},
      {R"({"type":"terminal_input_written","bytes":18446744073709551615})",
       R"({"type":"terminal_input_written","bytes":18446744073709551615})", true},
      {R"({"type":"screen","text":"x","lines":["y"]})", R"({"type":"screen","text":"x"})", true},
      {R"({"type":"error","code":{"conflict":null},"message":"m"})",
       R"({"type":"error","code":"conflict","message":"m"})", true},
      {with(R"({"type":"roster","you":@,"peers":[]})", kPeerText), "missing field `notes`", false},
      {R"({"type":"roster","notes":[]})", "missing field `you`", false},
      {with(R"({"type":"roster","you":@,"peers":[],"notes":[],"portals":null})", kPeerText),
       "invalid type: null, expected a sequence", false},
      {with(R"({"type":"roster","you":@,"peers":[],"notes":[],"cross_canvas_peers":null})", kPeerText),
       "invalid type: null, expected a sequence", false},
      {with(R"({"type":"task_cancelled","result":@})", kResultText), "missing field `cancelled`", false},
      {R"({"type":"Identified","endpoint":"e"})",
       "unknown variant `Identified`, expected one of `identified`, `peers`, "
       "`roster`, `task_sent`, `next_task`, `result_submitted`, `task_cancelled`, `task_result`, `tasks`, `notes`, "
       "`note`, `note_appended`, `note_created`, `screen`, `terminal_input_written`, `portals`, `portal`, "
       "`portal_created`, `portal_closed`, `portal_devices`, `recruited`, `dismissed`, `connected`, "
       "`agent_event_accepted`, `url_opened`, `synced`, `error`, `task_taken`",
       false},
      {R"({"type":"identified","type":"identified","endpoint":"e"})", "duplicate field `type`", false},
      {R"({"type":"screen","text":"a","text":"b"})", "duplicate field `text`", false},
      {R"({"type":"screen"})", "missing field `text`", false},
      {R"({"type":"terminal_input_written","bytes":-5})", "invalid value: integer `-5`, expected u64", false},
      {R"({"type":"terminal_input_written","bytes":5.5})", "invalid type: floating point `5.5`, expected u64", false},
      {R"({"type":"error","code":"busy","message":"m"})",
       "unknown variant `busy`, expected one of "
       "`unsupported_version`, `authentication_failed`, `forbidden`, `invalid_request`, `not_found`, `conflict`, "
       "`internal`, `held`",
       false},
      {R"({"type":"task_sent","task":"x"})", "invalid type: string \"x\", expected struct TaskDelivery", false},
      {R"({"type":"portal","reply":{"type":"Done"}})",
       "unknown variant `Done`, expected one of `done`, `text`, "
       "`navigated`, `viewport`, `screenshot`",
       false},
      {"null", "invalid type: null, expected internally tagged enum WireResponse", false},
      {"true", "invalid type: boolean `true`, expected internally tagged enum WireResponse", false},
      {"7", "invalid type: integer `7`, expected internally tagged enum WireResponse", false},
      {R"({"type":0,"endpoint":"e"})", "invalid type: integer `0`, expected variant identifier", false},
  };
  expect_reads<WireResponse>(cases);
}

// The array form puts the tag first and the fields after it by position. Lengths in the messages
// count the elements after the tag, so `["error","conflict"]` is reported as length 1. Reordering
// the fields of a kind would change the meaning of such arrays even though the object form stayed
// readable.
TEST(WireResponse, ReadingArrays) {
  // Trailing fields may be left out in some kinds, but the first one may not. `["next_task",null]`
  // is accepted although the message speaks of 3 elements, while `["next_task"]` is refused,
  // unlike the object form, where the task may be absent. A roster passes with 4 elements after
  // the tag, fails with 3, and fails with 6 because it takes at most 5.
  const ReadCase cases[] = {
      {R"(["portal_closed"])", R"({"type":"portal_closed"})", true},
      {R"(["error","conflict","the bridge is busy; try again"])",
       R"({"type":"error","code":"conflict","message":"the bridge is busy; try again"})", true},
      {R"(["synced",["a","b"]])", R"({"type":"synced","lines":["a","b"]})", true},
      {R"(["next_task",null])", R"({"type":"next_task","task":null})", true},
      {with(R"(["roster",@,[],[],[]])", kPeerText),
       with(R"({"type":"roster","you":@,"peers":[],"cross_canvas_peers":[],"notes":[],"portals":[]})", kPeerText),
       true},
      {R"(["portal_closed",1])", "invalid length 1, expected 0 elements in sequence", false},
      {R"(["screen"])", "invalid length 0, expected struct variant WireResponse::Screen with 1 element", false},
      {R"(["next_task"])", "invalid length 0, expected struct variant WireResponse::NextTask with 3 elements", false},
      {R"(["error","conflict"])", "invalid length 1, expected struct variant WireResponse::Error with 2 elements",
       false},
      {R"(["error","conflict","m",1])", "invalid length 3, expected 2 elements in sequence", false},
      {with(R"(["roster",@,[],[]])", kPeerText),
       "invalid length 3, expected struct variant WireResponse::Roster with 5 elements", false},
      {with(R"(["roster",@,[],[],[],[],1])", kPeerText), "invalid length 6, expected 5 elements in sequence", false},
      {"[]", "missing field `type`", false},
  };
  expect_reads<WireResponse>(cases);
}

// A number can stand for the tag when the content has been buffered first. The very text read
// here, with tag 0, is refused by the direct reader in `ReadingObjects` with "expected variant
// identifier", so the two routes must be kept apart.
TEST(WireResponse, IndexTagsOnlyFromBufferedContent) {
  auto identified = read_buffered<WireResponse>(R"({"type":0,"endpoint":"e"})");
  ASSERT_TRUE(identified) << identified.error().text();
  EXPECT_EQ(*identified, WireResponse(R::Identified{"e"}));
  // The array form takes a numeric tag as well. Index 26 is the place of `error` in the list of
  // kinds, next to last, and the two elements after it are the code and the message.
  auto err = read_buffered<WireResponse>(R"([26,"internal","m"])");
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, error(ErrorCode::Internal, "m"));
  // 28 is the first index past the end, as the kinds run from 0 to 27. The bound is part of the
  // message, so adding a kind changes both the input needed here and the expected text.
  auto bad = read_buffered<WireResponse>(R"({"type":28})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid value: integer `28`, expected variant index 0 <= i < 28");
}

// The debug form uses the names of the C++ types and enumerators and not those of the wire, so the
// code shows as `AuthenticationFailed` where the JSON would have `authentication_failed`. Strings
// are quoted inside it.
TEST(WireResponse, DiagnosticForm) {
  EXPECT_EQ(debug_text(error(ErrorCode::AuthenticationFailed, "unknown peer")),
            "Error { code: AuthenticationFailed, message: \"unknown peer\" }");
  // A kind without fields shows as its bare name, with no empty braces after it.
  EXPECT_EQ(debug_text(WireResponse(R::UrlOpened{})), "UrlOpened");
  EXPECT_EQ(debug_text(WireResponse(R::Identified{"w-1.sock"})), "Identified { endpoint: \"w-1.sock\" }");
  // The reply nested in the response is printed in the same style, with its own name and fields
  // inside the outer braces.
  EXPECT_EQ(debug_text(WireResponse(R::Portal{portal::PortalReply::Viewport{1280, 800}})),
            "Portal { reply: Viewport { width: 1280, height: 800 } }");
  // Both ways of asking for a name give the wire spelling: the free function from a kind alone,
  // the member from a response. The empty `Synced` shows that the name does not depend on the
  // content.
  EXPECT_EQ(response_name(ResponseKind::TerminalInputWritten), "terminal_input_written");
  EXPECT_EQ(WireResponse(R::Synced{}).name(), "synced");
}

}  // namespace
}  // namespace bridge_wire
