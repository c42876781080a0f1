/*
 * Feeds JSON texts to the readers of the wire types and holds each outcome against a short
 * expectation. run() reads a text as the given type, then checks that it reads, that it is written
 * back as an exact text, or that the refusal's message contains a fragment. The tables pin what a
 * peer can observe: the order of members on output, which absent members are left out and which
 * become null, integer bounds, and the array forms. Separate checks cover layer names, the pretty
 * topology text, equality and some helpers. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "host_wire/body.h"

// Reading rules of every payload family, as tables of inputs: what reads
// (and how it is written back) and what is refused (and why).
namespace host_wire {
namespace {

// Both views point at string literals, which live as long as the program. A refusal fragment
// cannot be exactly "ok" or begin with "= ", since run() would take it for one of the other two
// kinds.
struct Case {
  std::string_view text;
  // "= <text>": reads, and writes back as <text>; "ok": reads; anything
  // else: refused with an error containing it.
  std::string_view expect;
};

// T has to be named by the caller, because it cannot be deduced from rows of plain texts. A failed
// EXPECT lets the loop go on to the next row, while a failed ASSERT returns from run() and skips
// the rest of this table; the calling test then continues with its next table.
template <typename T>
void run(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    auto r = json::read<T>(c.text);
    // Checks that the text reads and nothing more; use it where the written form is long or
    // already covered by another row.
    if (c.expect == "ok") {
      EXPECT_TRUE(r) << c.text << "\n" << (r ? "" : r.error().text());
    } else if (c.expect.starts_with("= ")) {
      // This has to stop the table on failure, since the next lines dereference the result, which
      // is undefined when it holds an error.
      ASSERT_TRUE(r) << c.text << "\n" << r.error().text();
      // substr(2) drops the "= " marker. The comparison is by exact text, so the order of members
      // and any white space count.
      EXPECT_EQ(json::write(*r), c.expect.substr(2)) << c.text;
      // The written text has to read as a value equal to the first one. That catches a form whose
      // input, perhaps an array or one with members left out, reads to something its written form
      // does not preserve.
      auto again = json::read<T>(json::write(*r));
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *r);
    } else {
      // The mirror of the check above: error() may be called only when there is no value, so an
      // accepted text ends the table here.
      ASSERT_FALSE(r) << c.text << " should be refused";
      // The fragment may stand anywhere in the message, so a short one like "u8" pins the type
      // that was expected without fixing the whole wording.
      EXPECT_NE(r.error().message.find(c.expect), std::string::npos)
          << c.text << "\n got: " << r.error().message << "\n want: " << c.expect;
    }
  }
}

TEST(TerminalRecords, ReadingRules) {
  using namespace terminal;
  // The tag is `kind` and the content sits in `payload`. A login shell has no content: its payload
  // may be absent or null and is not written back, but even an empty object is refused. A command
  // needs its payload, and as an object; the array ["sh",[]] is refused. Members may come in any
  // order and are written with `kind` first.
  run<TerminalProgram>({
      {R"({"kind":"login_shell"})", R"(= {"kind":"login_shell"})"},
      {R"({"kind":"login_shell","payload":null})", R"(= {"kind":"login_shell"})"},
      {R"({"payload":null,"kind":"login_shell"})", R"(= {"kind":"login_shell"})"},
      {R"({"kind":"login_shell","payload":{}})", "expected unit variant TerminalProgram::LoginShell"},
      {R"({"payload":{"arguments":[],"program":"sh"},"kind":"command"})",
       R"(= {"kind":"command","payload":{"program":"sh","arguments":[]}})"},
      {R"({"kind":"command"})", "missing field `payload`"},
      {R"({"kind":"command","payload":{"program":"sh"}})", "missing field `arguments`"},
      {R"({"kind":"command","payload":["sh",[]]})", "expected struct variant TerminalProgram::Command"},
      {R"({"kind":"shell"})", "unknown variant `shell`, expected `login_shell` or `command`"},
      {R"(7)", "expected adjacently tagged enum TerminalProgram"},
  });
  // An absent exit_code reads as null for `failed` but is an error for `completed`. A `running`
  // status ignores an exit_code of 5 and does not write it back. The code is unsigned 32-bit:
  // 4294967295 reads, while 4294967296 and -1 are refused.
  run<TerminalStatus>({
      {R"({"state":"failed"})", R"(= {"state":"failed","exit_code":null})"},
      {R"({"state":"completed"})", "missing field `exit_code`"},
      {R"({"exit_code":0,"state":"completed"})", R"(= {"state":"completed","exit_code":0})"},
      {R"({"state":"running","exit_code":5})", R"(= {"state":"running"})"},
      {R"({"state":"failed","exit_code":-1})", "u32"},
      {R"({"state":"failed","exit_code":4294967296})", "u32"},
      {R"({"state":"failed","exit_code":4294967295})", "ok"},
      // A program the host found nowhere: named, and left out when absent.
      {R"({"state":"failed","missing_program":"claude","exit_code":1})",
       R"(= {"state":"failed","exit_code":1,"missing_program":"claude"})"},
      {R"({"state":"failed","exit_code":null,"missing_program":null})", R"(= {"state":"failed","exit_code":null})"},
      {R"({"state":"failed","missing_program":7})", "expected a string"},
      {R"({"state":"done"})", "unknown variant `done`, expected one of `running`, `completed`, `failed`"},
      {R"("running")", "expected internally tagged enum TerminalStatus"},
  });
  // The unknown member `x` is skipped, and a null `agent` counts as absent and is left out on
  // output. Columns are unsigned 16-bit, so 65535 is the widest terminal that reads and 65536 is
  // refused.
  run<TerminalInfo>({
      {R"({"terminal_id":1,"peer_id":"p","status":{"state":"running"},"columns":80,"rows":24,"last_sequence":0,"agent":null,"x":{}})",
       R"(= {"terminal_id":1,"peer_id":"p","status":{"state":"running"},"columns":80,"rows":24,"last_sequence":0})"},
      {R"({"terminal_id":1,"peer_id":"p","status":{"state":"running"},"columns":65536,"rows":24,"last_sequence":0})",
       "u16"},
      {R"({"terminal_id":1,"peer_id":"p","status":{"state":"running"},"columns":65535,"rows":24,"last_sequence":0,"desktop":"d"})",
       R"(= {"terminal_id":1,"peer_id":"p","status":{"state":"running"},"columns":65535,"rows":24,"last_sequence":0,"desktop":"d"})"},
      {R"("x")", "expected struct TerminalInfo"},
  });
  // A record may also come as an array in field order: [7,42] gives epoch 7 and sequence 42, and
  // is written back as an object.
  run<TerminalCursor>(
      {{R"({"epoch":7})", "missing field `sequence`"}, {R"([7,42])", R"(= {"epoch":7,"sequence":42})"}});
}

TEST(TerminalOperations, ReadingRules) {
  using namespace terminal;
  // Absence is treated in three ways here: a missing `cwd` or `from` is written as null, a missing
  // `env_remove` or `agent` is left out, and a missing `env` is refused even though an empty one
  // is fine. `env_remove` may be absent but not null. Each environment entry is a pair, so ["A"]
  // fails with length 1. When several fields are missing, as `peer_id` and `rows` are in one row,
  // the earlier is reported. The array form needs both tag and payload: ["list",null] reads,
  // ["list"] does not.
  run<TerminalOperation>({
      {R"({"operation":"list"})", R"(= {"operation":"list"})"},
      {R"({"operation":"list","payload":null})", R"(= {"operation":"list"})"},
      {R"({"operation":"list","payload":{}})", "expected unit variant TerminalOperation::List"},
      {R"({"operation":"create","payload":{"peer_id":"w:c:1","program":{"kind":"login_shell"},"env":[],"columns":80,"rows":24}})",
       R"(= {"operation":"create","payload":{"peer_id":"w:c:1","program":{"kind":"login_shell"},"cwd":null,"env":[],"columns":80,"rows":24}})"},
      {R"({"operation":"create","payload":{"peer_id":"p","program":{"kind":"login_shell"},"env":[["A","1"]],"env_remove":["B"],"columns":80,"rows":24,"agent":"codex"}})",
       R"(= {"operation":"create","payload":{"peer_id":"p","program":{"kind":"login_shell"},"cwd":null,"env":[["A","1"]],"env_remove":["B"],"columns":80,"rows":24,"agent":"codex"}})"},
      {R"({"operation":"create","payload":{"peer_id":"p","program":{"kind":"login_shell"},"columns":80,"rows":24}})",
       "missing field `env`"},
      {R"({"operation":"create","payload":{"peer_id":"p","program":{"kind":"login_shell"},"env":[],"env_remove":null,"columns":80,"rows":24}})",
       "invalid type: null"},
      {R"({"operation":"create","payload":{"program":{"kind":"login_shell"},"env":[],"columns":80}})",
       "missing field `peer_id`"},
      {R"({"operation":"create","payload":{"peer_id":"p","program":{"kind":"login_shell"},"env":[["A"]],"columns":80,"rows":24}})",
       "invalid length 1"},
      {R"({"operation":"input","payload":{"terminal_id":1,"bytes":[0,255],"seq":0,"submit":false}})",
       R"(= {"operation":"input","payload":{"terminal_id":1,"bytes":[0,255],"seq":0,"submit":false}})"},
      {R"({"operation":"input","payload":{"terminal_id":1,"bytes":[256],"seq":0,"submit":false}})", "u8"},
      {R"({"operation":"input","payload":{"terminal_id":1,"bytes":[-1],"seq":0,"submit":false}})", "u8"},
      {R"({"operation":"input","payload":{"terminal_id":1,"bytes":[],"seq":0}})", "missing field `submit`"},
      {R"({"payload":{"terminal_id":3,"from":null},"operation":"attach"})",
       R"(= {"operation":"attach","payload":{"terminal_id":3,"from":null}})"},
      {R"({"operation":"attach","payload":{"terminal_id":3}})",
       R"(= {"operation":"attach","payload":{"terminal_id":3,"from":null}})"},
      {R"({"operation":"resize","payload":[7,80,24]})", "expected struct variant TerminalOperation::Resize"},
      {R"({"operation":"Create","payload":{}})", "unknown variant `Create`"},
      {R"([])", "invalid length 0"},
      {R"(["list"])", "invalid length 1"},
      {R"(["list",null])", R"(= {"operation":"list"})"},
  });
}

// A refusal that names the missing program: its reader keeps it, and the
// message stands alone for a reader that does not know it.
TEST(TerminalResults, ARefusedProgramIsNamedBesideTheMessage) {
  // A null `missing_program` counts as absent and is left out again, but a value of the wrong
  // type, here an array, is refused and not ignored.
  run<StructuredError>({
      {R"({"code":"internal","message":"failed to spawn command claude","missing_program":"claude"})",
       R"(= {"code":"internal","message":"failed to spawn command claude","missing_program":"claude"})"},
      {R"({"code":"internal","message":"m","missing_program":null})", R"(= {"code":"internal","message":"m"})"},
      {R"({"code":"internal","message":"m","missing_program":["claude"]})", "expected a string"},
  });
  // Reads the same error nested inside a response, to show that the member survives the outer
  // reader as well.
  const auto refused =
      json::read<ProtocolResponse>(R"({"status":"error","detail":{"code":"internal","message":"m","missing_program":"codex"}})");
  // Both checks have to stop the test on failure, because the last line dereferences the result
  // and then the pointer that error() returns.
  ASSERT_TRUE(refused);
  ASSERT_NE(refused->error(), nullptr);
  EXPECT_EQ(refused->error()->missing_program, "codex");
}

TEST(TerminalResults, ReadingRules) {
  using namespace terminal;
  // 18446744073709551615 is the largest unsigned 64-bit number and has to come back digit for
  // digit, which a reader going through double could not do; one more is refused. A repeated tag
  // is an error even when both values agree. Unknown members are dropped both beside the tag and
  // inside the payload. `created` with no payload and with an empty one fail differently: the
  // first lacks `payload`, the second `terminal_id`.
  run<TerminalOperationResult>({
      {R"({"result":"written","payload":null})", R"(= {"result":"written"})"},
      {R"({"result":"written","payload":{}})", "expected unit variant TerminalOperationResult::Written"},
      {R"({"payload":{"terminal_id":7},"result":"created"})", R"(= {"result":"created","payload":{"terminal_id":7}})"},
      {R"({"result":"created"})", "missing field `payload`"},
      {R"({"result":"created","payload":{}})", "missing field `terminal_id`"},
      {R"({"result":"created","payload":{"terminal_id":7,"note":1},"extra":true})",
       R"(= {"result":"created","payload":{"terminal_id":7}})"},
      {R"({"result":"closed","result":"closed"})", "duplicate field `result`"},
      {R"({"result":"created","payload":{"terminal_id":18446744073709551615}})",
       R"(= {"result":"created","payload":{"terminal_id":18446744073709551615}})"},
      {R"({"result":"created","payload":{"terminal_id":18446744073709551616}})", "u64"},
      {R"({"result":"terminals","payload":{"terminals":[]}})",
       R"(= {"result":"terminals","payload":{"terminals":[]}})"},
      {R"({"result":"attached","payload":[1,1,0]})", "expected struct variant TerminalOperationResult::Attached"},
  });
}

TEST(TerminalEvents, ReadingRules) {
  using namespace terminal;
  // Output is a list of byte values because a chunk may end inside a character: 226 alone begins a
  // UTF-8 sequence without finishing it. The second row nests arrays for the records, the items
  // and the bell, while `resized` keeps its payload as an object, since [80,24] is refused there.
  // In [1,2,false] the required fourth element is missing, and the message still counts all five
  // fields. `start_size` may be null or absent, but has to be an object when it is given inside
  // one.
  run<TerminalRecords>({
      {R"({"terminal_id":1,"epoch":2,"replay":true,"items":[{"sequence":0,"event":{"kind":"gap","payload":{"earliest_retained":5,"host_restarted":true}}},{"event":{"payload":{"bytes":[226]},"kind":"output"},"sequence":5}]})",
       R"(= {"terminal_id":1,"epoch":2,"replay":true,"items":[{"sequence":0,"event":{"kind":"gap","payload":{"earliest_retained":5,"host_restarted":true}}},{"sequence":5,"event":{"kind":"output","payload":{"bytes":[226]}}}]})"},
      {R"([1,2,false,[[3,["bell",null]],[4,{"kind":"resized","payload":{"columns":80,"rows":24}}]]])",
       R"(= {"terminal_id":1,"epoch":2,"replay":false,"items":[{"sequence":3,"event":{"kind":"bell"}},{"sequence":4,"event":{"kind":"resized","payload":{"columns":80,"rows":24}}}]})"},
      {R"({"terminal_id":1,"epoch":2,"items":[]})", "missing field `replay`"},
      {R"({"terminal_id":1,"epoch":2,"replay":false,"items":[{"event":{"kind":"bell"}}]})", "missing field `sequence`"},
      {R"({"terminal_id":1,"epoch":2,"replay":false,"items":[{"sequence":1,"event":{"kind":"output"}}]})",
       "missing field `payload`"},
      {R"({"terminal_id":1,"epoch":2,"replay":false,"items":[{"sequence":1,"event":{"kind":"bell","payload":{}}}]})",
       "unit variant TerminalEvent::Bell"},
      {R"({"terminal_id":1,"epoch":2,"replay":false,"items":[{"sequence":1,"event":{"kind":"Output","payload":{"bytes":[]}}}]})",
       "unknown variant `Output`"},
      {R"({"terminal_id":1,"epoch":2,"replay":false,"items":[{"sequence":1,"event":{"kind":"resized","payload":[80,24]}}]})",
       "expected struct variant TerminalEvent::Resized"},
      {R"({"terminal_id":1,"epoch":2,"replay":false,"items":[{"sequence":1,"event":{"kind":"resized","payload":{"columns":80}}}]})",
       "missing field `rows`"},
      // Four elements still read: the size a replay starts at, the fifth
      // member, is optional and left out when absent.
      {R"([1,2,false])", "invalid length 3, expected struct TerminalRecords with 5 elements"},
      {R"({"terminal_id":1,"epoch":2,"replay":true,"items":[],"start_size":{"rows":24,"columns":80}})",
       R"(= {"terminal_id":1,"epoch":2,"replay":true,"items":[],"start_size":{"columns":80,"rows":24}})"},
      {R"({"terminal_id":1,"epoch":2,"replay":true,"items":[],"start_size":null})",
       R"(= {"terminal_id":1,"epoch":2,"replay":true,"items":[]})"},
      {R"([1,2,true,[],{"columns":80,"rows":24}])", "ok"},
      {R"({"terminal_id":1,"epoch":2,"replay":true,"items":[],"start_size":{"columns":80}})", "missing field `rows`"},
      {R"({"terminal_id":1,"epoch":2,"replay":true,"items":[],"start_size":[80,24]})", "expected struct TerminalSize"},
  });
}

TEST(BridgeRecords, ReadingRules) {
  using namespace bridge;
  // `layer` is the one required member. The four lists are written even when empty, while
  // `forbid_raw_input` and `revision` appear in the row that sets them to true and 5. Absent does
  // not mean null here: a null list or flag is refused. The array form may stop after the layer,
  // but eight elements exceed the seven fields. Inside the lists the same rule holds: the agent
  // [7] is too short, and [7,"a"] is enough because the remaining fields may be left off. Member
  // names are matched by case, so "Layer" does not supply `layer`.
  run<Topology>({
      {R"({"layer":{"workspace":"w","canvas":"c","layer":"base"}})",
       R"(= {"layer":{"workspace":"w","canvas":"c","layer":"base"},"agents":[],"notes":[],"portals":[],"edges":[]})"},
      {R"({"Layer":{},"agents":[]})", "missing field `layer`"},
      {R"({"layer":["w","c","l"],"forbid_raw_input":null})", "invalid type: null"},
      {R"({"layer":["w","c","l"],"revision":-1})", "u64"},
      {R"({"layer":["w","c","l"],"agents":null})", "invalid type: null"},
      {R"([{"workspace":"w","canvas":"c","layer":"l"}])", "ok"},
      {R"([])", "invalid length 0"},
      {R"([["w","c","l"],[],[],[],[],false,0,1])", "invalid length 8"},
      {R"([{"workspace":"w","canvas":"c","layer":"base"},[],[],[],[[1,2,"peer"]],true,5])",
       R"(= {"layer":{"workspace":"w","canvas":"c","layer":"base"},"agents":[],"notes":[],"portals":[],"edges":[{"a":1,"b":2,"kind":"peer"}],"forbid_raw_input":true,"revision":5})"},
      {R"({"layer":["w","c","l"],"edges":[{"a":1,"b":2}]})", "missing field `kind`"},
      {R"({"layer":["w","c","l"],"edges":[{"a":1,"b":2,"kind":"wire"}]})", "unknown variant `wire`"},
      {R"({"layer":["w","c","l"],"agents":[{"node_id":7,"display_name":"a"}]})",
       R"(= {"layer":{"workspace":"w","canvas":"c","layer":"l"},"agents":[{"node_id":7,"display_name":"a","role":null,"agent":null,"orchestrator":false}],"notes":[],"portals":[],"edges":[]})"},
      {R"({"layer":["w","c","l"],"agents":[[7]]})", "invalid length 1, expected struct AgentPeer with 6 elements"},
      {R"({"layer":["w","c","l"],"agents":[[7,"a"]],"notes":[[3,"n"]],"portals":[[5,"p","u"]]})", "ok"},
      {R"({"layer":["w","c","l"],"notes":[{"node_id":3,"title":"n","locked":null}]})", "invalid type: null"},
      {R"({"layer":["w","c","l"],"portals":[{"node_id":5,"name":"p"}]})", "missing field `url`"},
      {R"({"layer":["w","c","l"],"portals":[{"node_id":5,"name":"p","url":"","profile":"Portal"}]})",
       "unknown variant `Portal`"},
      {R"({"layer":["w","c","l"],"agents":[{"node_id":"7","display_name":"a"}]})", "u64"},
  });
  // The body's `kind` is found even when it follows the content it selects, as in the first row.
  // An absent `revision` reads as 0 and is written, but the array form grants no such gap: three
  // elements are refused where four are expected. A requester may use the full unsigned 64-bit
  // range. The command nested in a request is checked too, so "fly" fails the whole item.
  run<OutboxItem>({
      {R"({"body":{"delivery":{"id":"t","sender":"terminal-1","recipient":"terminal-2","created_at_ms":1,"state":"pending","prompt":"p"},"kind":"task"},"to_host":"local","id":"x"})",
       R"(= {"id":"x","to_host":"local","revision":0,"body":{"kind":"task","delivery":{"id":"t","sender":"terminal-1","recipient":"terminal-2","created_at_ms":1,"state":"pending","prompt":"p"},"round_limit":null}})"},
      {R"({"id":"x","to_host":"m","body":{"kind":"request","requester":18446744073709551615,"command":{"type":"peers"}}})",
       "ok"},
      {R"({"id":"x","to_host":"m","body":{"kind":"request","requester":-1,"command":{"type":"peers"}}})", "u64"},
      {R"({"id":"x","to_host":"m","body":{"kind":"request","requester":1,"command":{"type":"fly"}}})",
       "unknown variant `fly`"},
      {R"({"id":"x","to_host":"m","body":{"kind":"carry"}})",
       "unknown variant `carry`, expected one of `task`, `result`, `request`, `reply`"},
      {R"({"id":"x","to_host":"m","body":{"requester":1}})", "missing field `kind`"},
      {R"(["x","m",3])", "invalid length 3, expected struct OutboxItem with 4 elements"},
  });
  // In the array form the tag is taken off before the rest is counted, so ["retry"] fails with
  // length 0 and not 1. ["retry","busy"] is enough, because `elsewhere` may be left off the end.
  // An absent `duplicate` is written as false, whereas an absent `elsewhere` is left out.
  run<ForwardOutcome>({
      {R"({"outcome":"accepted"})", R"(= {"outcome":"accepted","duplicate":false})"},
      {R"({"outcome":"retry"})", "missing field `reason`"},
      {R"({"outcome":"Accepted"})", "unknown variant `Accepted`"},
      {R"(["rejected","no"])", R"(= {"outcome":"rejected","reason":"no"})"},
      {R"(["retry"])", "invalid length 0, expected struct variant ForwardOutcome::Retry with 2 elements"},
      // An item kept for another home says so; an older peer's retry reads
      // as before, and an ordinary one is written as it was.
      {R"({"outcome":"retry","reason":"busy"})", R"(= {"outcome":"retry","reason":"busy"})"},
      {R"(["retry","busy"])", R"(= {"outcome":"retry","reason":"busy"})"},
      {R"({"outcome":"retry","reason":"not here","elsewhere":true})",
       R"(= {"outcome":"retry","reason":"not here","elsewhere":true})"},
      {R"({"outcome":"retry","reason":"r","elsewhere":1})", "expected a boolean"},
  });
  // `held` and `carried` may both be absent from an object, but differ otherwise: `held` is then
  // written as null and `carried` is left out. In an array `held` has to be there, so four
  // elements are refused and five read; `carried`, the sixth, may be missing.
  run<QueuedTask>({
      {R"({"id":"t","sender":1,"recipient":2,"created_at_ms":3})",
       R"(= {"id":"t","sender":1,"recipient":2,"created_at_ms":3,"held":null})"},
      {R"({"id":"t","sender":1,"recipient":2})", "missing field `created_at_ms`"},
      {R"({"id":"t","sender":1,"recipient":2,"created_at_ms":3,"held":null,"carried":true})",
       R"(= {"id":"t","sender":1,"recipient":2,"created_at_ms":3,"held":null,"carried":true})"},
      {R"(["t",1,2,3])", "invalid length 4, expected struct QueuedTask with 6 elements"},
      {R"(["t",1,2,3,"limit"])", "ok"},
      {R"(["t",1,2,3,null,true])", "ok"},
  });
}

TEST(LayerPeers, PrefixAndParsing) {
  using namespace bridge;
  // The suffix is left out for the exact name "base" alone. "Base" and "base " keep theirs, so the
  // comparison neither folds case nor trims.
  EXPECT_EQ(layer_prefix({"w", "c", "base"}), "w:c");
  EXPECT_EQ(layer_prefix({"w", "c", "feature"}), "w:c@feature");
  EXPECT_EQ(layer_prefix({"w", "c", "Base"}), "w:c@Base");
  EXPECT_EQ(layer_prefix({"w", "c", "base "}), "w:c@base ");
  // A peer is read from its right end: the node follows the last colon and the canvas the colon
  // before it, so "x:y:c:5" has the workspace "x:y". The first @ after that colon begins the
  // layer, so "w:c@a@b:17" has the layer "a@b". The node may have a plus sign or leading zeros and
  // has to fit 64 bits: one ending in 615 parses, 616 does not. A minus, a lone plus, a space,
  // trailing letters, or an empty workspace, canvas or layer gives no peer.
  const std::pair<std::string_view, std::optional<LayerPeer>> cases[] = {
      {"w:c:17", LayerPeer{{"w", "c", "base"}, 17}},
      {"w:c@feature:17", LayerPeer{{"w", "c", "feature"}, 17}},
      {"w:c@base:17", LayerPeer{{"w", "c", "base"}, 17}},
      {"w:c@a@b:17", LayerPeer{{"w", "c", "a@b"}, 17}},
      {"x:y:c:5", LayerPeer{{"x:y", "c", "base"}, 5}},
      {"w:c:+5", LayerPeer{{"w", "c", "base"}, 5}},
      {"w:c:0005", LayerPeer{{"w", "c", "base"}, 5}},
      {"w:c:18446744073709551615", LayerPeer{{"w", "c", "base"}, 18446744073709551615ull}},
      {"w:c:18446744073709551616", std::nullopt},
      {"w:c:-5", std::nullopt},
      {"w:c:+", std::nullopt},
      {"w:c:5x", std::nullopt},
      {"w:c:", std::nullopt},
      {"c:5", std::nullopt},
      {":c:5", std::nullopt},
      {"w::5", std::nullopt},
      {"w:@l:5", std::nullopt},
      {"w:c@:5", std::nullopt},
      {"w:c: 5", std::nullopt},
  };
  // The streamed text names the failing row, since all rows share this line.
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_layer_peer(text), want) << text;
}

TEST(LayerPeers, PrefixesReadBackAsTheirLayer) {
  using namespace bridge;
  // Each key has to survive being turned into a prefix and parsed again, with node 0 because a
  // prefix carries none. "a@b" is the telling one: it comes back whole because the later @ stays
  // in the layer.
  for (const LayerKey& key : {LayerKey{"w", "c", "base"}, LayerKey{"w", "c", "review"}, LayerKey{"w", "c", "a@b"},
                              LayerKey{"w", "c", "Base"}}) {
    // The parentheses around LayerPeer keep the comma inside its braces from splitting the macro's
    // arguments.
    EXPECT_EQ(parse_layer_prefix(layer_prefix(key)), (LayerPeer{key, 0})) << layer_prefix(key);
  }
  // With no node to take off, the last colon divides workspace from canvas. "w:c:5" is therefore
  // not refused but read as canvas "5" in workspace "w:c", so a caller has to know whether a text
  // is a peer or a prefix before choosing a parser. A spelled-out "@base" reads as the plain base
  // layer.
  const std::pair<std::string_view, std::optional<LayerPeer>> cases[] = {
      {"x:y:c", LayerPeer{{"x:y", "c", "base"}, 0}},
      {"x:y:c@l", LayerPeer{{"x:y", "c", "l"}, 0}},
      {"w:c@base", LayerPeer{{"w", "c", "base"}, 0}},
      {"wc", std::nullopt},
      {"", std::nullopt},
      {"w:c@", std::nullopt},
      {"w:@l", std::nullopt},
      {":c", std::nullopt},
      {"w:", std::nullopt},
      {"w:c:5", LayerPeer{{"w:c", "5", "base"}, 0}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_layer_prefix(text), want) << text;
}

TEST(TopologyStore, PrettyFormReadsBackEqual) {
  bridge::Topology t{{"w", "c", "base"}};
  // One agent with some fields unset and the other lists empty, so the text below shows both a
  // filled and an empty array.
  t.agents.push_back({7, "a", std::nullopt, "codex", false, std::nullopt});
  const std::string pretty = bridge::write_pretty(t);
  // Six spaces are two for each level: the topology object, the agents array and the agent object.
  // The newline in front makes the match fail if the text is compact or indented otherwise.
  EXPECT_NE(pretty.find("\n      \"node_id\": 7,"), std::string::npos) << pretty;
  // An empty list stays on one line as [] and is still written.
  EXPECT_NE(pretty.find("\"notes\": []"), std::string::npos) << pretty;
  auto back = json::read<bridge::Topology>(pretty);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t);
  // A change in one member, the revision, has to make two topologies unequal.
  bridge::Topology other = t;
  other.revision = 1;
  EXPECT_NE(other, t);
  // Starts again from the original, so that the host is the single difference in the second check.
  other = t;
  // A host that is set differs from one that is absent, whatever it holds, and the difference has
  // to be seen through the agent list.
  other.agents[0].host = "";
  EXPECT_NE(other, t);
}

TEST(CanvasIntents, ReadingRules) {
  using namespace canvas;
  // `requester` is required and has to be a whole number: 1.5 is refused and not rounded.
  run<IntentRequest>({
      {R"({"id":"i","layer":{"workspace":"w","canvas":"c","layer":"base"},"requester":7,"intent":{"intent":"dismiss","node":9}})",
       "ok"},
      {R"({"id":"i","layer":{"workspace":"w","canvas":"c","layer":"base"},"intent":{"intent":"dismiss","node":9}})",
       "missing field `requester`"},
      {R"({"id":"i","layer":["w","c","base"],"requester":1.5,"intent":{"intent":"dismiss","node":9}})", "u64"},
  });
  // `size` is a pair of unsigned 32-bit numbers or null, so [800] fails by length and [-1,600] by
  // range. An absent `role` is written as null, while an absent `machine` is left out. In the
  // array form `role` has to be given: ["recruit","Ada","codex"] leaves two elements for three
  // fields, and adding null makes it read. The size of portal_create may be left off even there.
  // An empty array has no tag to take, so it is reported as a missing `intent` and not as a wrong
  // length.
  run<CanvasIntent>({
      {R"({"intent":"recruit","name":"Ada","preset":"codex"})",
       R"(= {"intent":"recruit","name":"Ada","preset":"codex","role":null})"},
      {R"({"intent":"recruit","name":"Ada"})", "missing field `preset`"},
      {R"({"node":9,"intent":"dismiss"})", R"(= {"intent":"dismiss","node":9})"},
      {R"({"intent":"Dismiss","node":9})", "unknown variant `Dismiss`"},
      {R"({"intent":"portal_create","name":"Docs","url":"x","size":[800,600]})",
       R"(= {"intent":"portal_create","name":"Docs","url":"x","size":[800,600]})"},
      {R"({"intent":"portal_create","name":"Docs","url":"x","size":[800]})", "invalid length 1"},
      {R"({"intent":"portal_create","name":"Docs","url":"x","size":[-1,600]})", "u32"},
      {R"({"intent":"portal_create","name":"Docs","url":"x","size":null})",
       R"(= {"intent":"portal_create","name":"Docs","url":"x","size":null})"},
      {R"({"intent":"git_sync"})", R"(= {"intent":"git_sync"})"},
      {R"({"intent":"git_sync","machine":"m2"})", R"(= {"intent":"git_sync","machine":"m2"})"},
      {R"(["dismiss",9])", R"(= {"intent":"dismiss","node":9})"},
      {R"(["recruit","Ada","codex"])",
       "invalid length 2, expected struct variant CanvasIntent::Recruit with 3 elements"},
      {R"(["recruit","Ada","codex",null])", "ok"},
      {R"(["portal_create","Docs","x"])", "ok"},
      {R"([])", "missing field `intent`"},
      {R"("dismiss")", "expected internally tagged enum CanvasIntent"},
  });
  // A number in quotes is not a number, so the node "7" is refused. "accepted" is a word of
  // ForwardOutcome and is unknown here, so the two outcome types cannot be mixed up. A null name
  // is refused, since the field is not optional.
  run<IntentOutcome>({
      {R"({"outcome":"synced","lines":[]})", R"(= {"outcome":"synced","lines":[]})"},
      {R"({"outcome":"synced"})", "missing field `lines`"},
      {R"({"outcome":"refused","message":"m","extra":1})", R"(= {"outcome":"refused","message":"m"})"},
      {R"({"outcome":"refused"})", "missing field `message`"},
      {R"({"outcome":"recruited","node":"7","name":"a"})", "u64"},
      {R"({"outcome":"accepted"})", "unknown variant `accepted`"},
      {R"({"node":1,"name":"n"})", "missing field `outcome`"},
      {R"({"outcome":"recruited","node":18446744073709551616,"name":"a"})", "u64"},
      {R"({"outcome":"dismissed","node":3,"name":null})", "invalid type: null"},
  });
}

TEST(Attention, ReadingRules) {
  using namespace attention;
  // `bell` ignores a `status` beside it, even one of the wrong type, because the tag decides which
  // fields are read. Confidence is unsigned 8-bit, so 255 reads and 256 does not. Words are
  // matched exactly: "Bell", "Hook" and "needs-input" are all unknown. The last row shows what
  // leaving out a middle element does: in ["idle","hook",1,2] "hook" is taken as the reason, and
  // the 1 then stands where the source belongs. The reason has to be given as null to keep the
  // places.
  run<AttentionUpdate>({
      {R"({"peer_id":"p","event":{"event":"bell"}})", R"(= {"peer_id":"p","event":{"event":"bell"}})"},
      {R"({"peer_id":"p","event":{"event":"bell","status":5}})", R"(= {"peer_id":"p","event":{"event":"bell"}})"},
      {R"({"event":{"event":"session","session_id":"s"},"peer_id":"p"})",
       R"(= {"peer_id":"p","event":{"event":"session","session_id":"s"}})"},
      {R"({"peer_id":"p","event":{"status":{"state":"idle","source":"hook","confidence":255,"since_ms":18446744073709551615},"event":"status"}})",
       R"(= {"peer_id":"p","event":{"event":"status","status":{"state":"idle","reason":null,"source":"hook","confidence":255,"since_ms":18446744073709551615}}})"},
      {R"({"peer_id":"p","event":{"event":"status"}})", "missing field `status`"},
      {R"({"peer_id":"p","event":{"status":{}}})", "missing field `event`"},
      {R"({"peer_id":"p","event":{"event":"Bell"}})", "unknown variant `Bell`"},
      {R"({"peer_id":"p","event":{"event":"status","status":{"state":"idle","source":"hook","since_ms":1}}})",
       "missing field `confidence`"},
      {R"({"peer_id":"p","event":{"event":"status","status":{"state":"idle","source":"hook","confidence":256,"since_ms":1}}})",
       "u8"},
      {R"({"peer_id":"p","event":{"event":"status","status":{"state":"needs-input","source":"hook","confidence":1,"since_ms":1}}})",
       "unknown variant `needs-input`"},
      {R"({"peer_id":"p","event":{"event":"status","status":{"state":"idle","source":"Hook","confidence":1,"since_ms":1}}})",
       "unknown variant `Hook`"},
      {R"(["p",["session","s"]])", R"(= {"peer_id":"p","event":{"event":"session","session_id":"s"}})"},
      {R"(["p",["bell"]])", "ok"},
      {R"(["p",["status",["idle",null,"hook",1,2]]])", "ok"},
      {R"(["p",["status",["idle","hook",1,2]]])", "invalid type: integer `1`, expected enum Source"},
  });
  // An object may leave out `reason`, which is then written as null, but an array has to hold
  // exactly four elements: three and five are both refused.
  run<JournalEntry>({
      {R"({"at_ms":5,"peer_id":"p","state":"failed"})",
       R"(= {"at_ms":5,"peer_id":"p","state":"failed","reason":null})"},
      {R"([5,"p","turn_done",null])", "ok"},
      {R"([5,"p","turn_done"])", "invalid length 3, expected struct JournalEntry with 4 elements"},
      {R"([5,"p","turn_done",null,1])", "invalid length 5, expected struct JournalEntry with 4 elements"},
      {R"("x")", "expected struct JournalEntry"},
  });
}

TEST(PortalRecords, ReadingRules) {
  using namespace portal;
  // An absent picture is written as null, while an absent `url` is refused. An `active_tab` of 0
  // is read and then left out on output, so a reader has to take its absence as 0. The unknown
  // member `x` inside a tab is dropped like one at the top level.
  run<Frame>({
      {R"({"url":"u","title":"t","width":1,"height":2})",
       R"(= {"jpeg_base64":null,"url":"u","title":"t","width":1,"height":2})"},
      {R"({"jpeg_base64":null,"title":"t","width":1,"height":2})", "missing field `url`"},
      {R"({"jpeg_base64":"AA==","url":"u","title":"t","width":1,"height":2,"tabs":[{"title":"a","url":"b","x":1}],"active_tab":0})",
       R"(= {"jpeg_base64":"AA==","url":"u","title":"t","width":1,"height":2,"tabs":[{"title":"a","url":"b"}]})"},
  });
  // The portal may come as nested arrays, first the layer's three names and then the node, and is
  // written as objects. A `max_width` of 0 is an ordinary value and does not stand for an absent
  // one, which is refused. 4294967296 is one above the unsigned 32-bit range.
  run<FrameRequest>({
      {R"({"portal":[["w","c","base"],9],"url":"u","open":true,"max_width":0})",
       R"(= {"portal":{"layer":{"workspace":"w","canvas":"c","layer":"base"},"node":9},"url":"u","open":true,"max_width":0})"},
      {R"({"portal":[["w","c","base"],9],"url":"u","open":true})", "missing field `max_width`"},
      {R"({"portal":[["w","c","base"],9],"url":"u","open":true,"max_width":4294967296})", "u32"},
  });
  run<Popup>({{R"({"url":"u"})", "missing field `target`"}});
  // The key is the layer prefix, a colon and the node, the same shape parse_layer_peer() reads.
  EXPECT_EQ(portal_key({{"w", "c", "review"}, 9}), "w:c@review:9");
}

TEST(FileRequests, ReadingRules) {
  using namespace files;
  // Absent optionals are written as null: `known` in read_bytes, and `path` and `revision` in
  // write_note. The plain write is stricter and refuses a missing revision. A member of another
  // operation, the `path` given to list, is dropped. Offsets have to be whole JSON numbers, and
  // the flag `staged` a real boolean, so "yes" does not pass for true.
  run<Request>({
      {R"({"op":"read_bytes","root":"r","path":"p","offset":0})",
       R"(= {"op":"read_bytes","root":"r","path":"p","offset":0,"known":null})"},
      {R"({"root":"r","dir":"","path":"x","op":"list"})", R"(= {"op":"list","root":"r","dir":""})"},
      {R"({"op":"write","root":"r","path":"p","content":"c"})", "missing field `revision`"},
      {R"({"op":"write_note","layer":{"workspace":"w","canvas":"c","layer":"base"},"node":1,"content":"c"})",
       R"(= {"op":"write_note","layer":{"workspace":"w","canvas":"c","layer":"base"},"node":1,"path":null,"content":"c","revision":null})"},
      {R"({"op":"ReadBytes","root":"r","path":"p","offset":0})", "unknown variant `ReadBytes`"},
      {R"({"op":"read_bytes","root":"r","path":"p","offset":18446744073709551615})", "ok"},
      {R"({"op":"read_bytes","root":"r","path":"p","offset":1.5})", "u64"},
      {R"({"op":"read_bytes","root":"r","path":"p","offset":"1"})", "u64"},
      {R"({"op":"diff","root":"r","path":"p","staged":"yes"})", "a boolean"},
      {R"({"op":"share","root":"r","upload":"u","name":"n","offset":0,"data":"","last":true})", "ok"},
      {R"({"op":"read_note","layer":{"workspace":"w","layer":"base"},"node":1})", "missing field `canvas`"},
      {R"({"op":"list","op":"list","root":"r","dir":""})", "duplicate field `op`"},
  });
  // The tag may come last, as in the listing row, and is written first. `truncated` has to be
  // stated, and a null content is refused where an optional field would accept it. `size` reads up
  // to the top of the unsigned 64-bit range.
  run<Reply>({
      {R"({"result":"done","x":1})", R"(= {"result":"done"})"},
      {R"({"entries":[],"truncated":false,"result":"listing"})",
       R"(= {"result":"listing","entries":[],"truncated":false})"},
      {R"({"result":"listing","entries":[]})", "missing field `truncated`"},
      {R"({"result":"text","content":null,"revision":"r"})", "invalid type: null"},
      {R"({"result":"bytes","data":"","size":18446744073709551615,"revision":"r"})", "ok"},
      {R"({"result":"bytes","data":"","size":-1,"revision":"r"})", "u64"},
      {R"({"result":"Listing"})", "unknown variant `Listing`"},
      {R"({"result":"badges","badges":[{"path":"a","letter":"X"}]})", "ok"},
  });
  // One request that changes the host and one that reads from it. Empty structs are enough, since
  // the answer expected here goes with the kind of request.
  EXPECT_TRUE((Request{request::Write{}}.changes_host()));
  EXPECT_FALSE((Request{request::ReadNote{}}.changes_host()));
}

TEST(DirectoryAndWorkspace, ReadingRules) {
  // Both members are optional, so an empty object is a full request and is written with two nulls.
  run<directory::List>({{R"({})", R"(= {"path":null,"enter":null})"}});
  // An absent `parent` is written as null; `truncated` again has to be stated.
  run<directory::Listed>({
      {R"({"directory":"/d","entries":[],"truncated":false})",
       R"(= {"directory":"/d","parent":null,"entries":[],"truncated":false})"},
      {R"({"directory":"/d","entries":[]})", "missing field `truncated`"},
  });
  // The document is carried as compact text: the spaces between tokens go, the one inside "x y"
  // stays, and `b` remains ahead of `a`. An absent document reads as null, but the revision is
  // required.
  run<workspace::Loaded>({
      {R"({"revision":0})", R"(= {"revision":0,"document":null})"},
      {R"({"document":{"b": 1,  "a": [ 1, "x y" ]},"revision":3})",
       R"(= {"revision":3,"document":{"b":1,"a":[1,"x y"]}})"},
      {R"({"document":null})", "missing field `revision`"},
  });
  // A null document is a value to be saved, while an absent one is refused, so forgetting the
  // member cannot be taken for saving null.
  run<workspace::Save>({
      {R"({"workspace_id":"w","document":null})", R"(= {"workspace_id":"w","document":null,"base_revision":null})"},
      {R"({"workspace_id":"w"})", "missing field `document`"},
  });
  // Both outcomes carry a revision, but a conflict also has a document, written as null when
  // absent. "stored" is refused, and the message lists the two known words.
  run<workspace::SaveOutcome>({
      {R"({"revision":1,"outcome":"saved"})", R"(= {"outcome":"saved","revision":1})"},
      {R"({"outcome":"conflict","revision":7})", R"(= {"outcome":"conflict","revision":7,"document":null})"},
      {R"({"outcome":"stored","revision":1})", "unknown variant `stored`, expected `saved` or `conflict`"},
      {R"({"revision":1})", "missing field `outcome`"},
  });
  // The length limit is inclusive: 128 characters pass and 129 do not. A slash is refused at any
  // length.
  EXPECT_TRUE(workspace::valid_workspace_id(std::string(128, 'a')));
  EXPECT_FALSE(workspace::valid_workspace_id(std::string(129, 'a')));
  EXPECT_FALSE(workspace::valid_workspace_id("a/b"));
  // The id is quoted and its own quotation mark escaped, so the message shows where the id begins
  // and ends.
  EXPECT_EQ(workspace::not_a_workspace_id("a\"b"), R"(not a workspace id: "a\"b")");
}

TEST(UsageMessages, ReadingRules) {
  // Times are signed, so -5 reads. A null `until_ms` counts as absent and is left out.
  run<usage::Config>({
      {R"({"consumer_id":"c","enabled":true,"since_ms":-5,"until_ms":null})",
       R"(= {"consumer_id":"c","enabled":true,"since_ms":-5})"},
      {R"({"consumer_id":"c"})", "missing field `enabled`"},
  });
  // A fact keeps its white space, {"a": 1} coming back with the space, unlike a workspace
  // document, which is compacted. An empty `periods` list is left out on output.
  // `log_reading_disabled` may be absent but not null, and is written after the periods even when
  // it was read before them.
  run<usage::Batch>({
      {R"({"facts":[{"seq":1,"fact":{"a": 1}}],"last_seq":1,"more":false,"periods":[]})",
       R"(= {"facts":[{"seq":1,"fact":{"a": 1}}],"last_seq":1,"more":false})"},
      {R"({"facts":[],"last_seq":0,"more":false,"gap":{"seq_from":1,"seq_to":2,"reason":"lost"}})",
       "unknown variant `lost`, expected `evicted` or `consumer_expired`"},
      {R"({"facts":[],"last_seq":0,"more":false,"log_reading_disabled":null})", "invalid type: null"},
      {R"({"facts":[],"last_seq":0,"more":false,"log_reading_disabled":true,"periods":[{"since_ms":1,"until_ms":2}]})",
       R"(= {"facts":[],"last_seq":0,"more":false,"periods":[{"since_ms":1,"until_ms":2}],"log_reading_disabled":true})"},
  });
  // The byte limit of a pull is unsigned 32-bit, and 4294967296 is the first number beyond it.
  run<usage::Pull>({{R"({"consumer_id":"c","after_seq":0,"max_bytes":4294967296})", "u32"}});
}

TEST(RelayRecords, ReadingRules) {
  using namespace relay;
  // Output order is fixed as kind, host, user, port, server, whatever the input's order, and a
  // null user or port is left out. The port is unsigned 16-bit: 0 reads, 65536 and -1 do not. The
  // reader also looks at content and not just at types: the user "a b" is a valid string but is
  // refused. A repeated `kind` is reported as a duplicate even though host and server are missing
  // as well.
  run<MachineTarget>({
      {R"({"kind":"ssh","host":"h","server":"/s"})", R"(= {"kind":"ssh","host":"h","server":"/s"})"},
      {R"({"host":"h","server":"/s","port":22,"user":"me","kind":"ssh"})",
       R"(= {"kind":"ssh","host":"h","user":"me","port":22,"server":"/s"})"},
      {R"({"kind":"ssh","host":"h","user":null,"port":null,"server":"/s"})",
       R"(= {"kind":"ssh","host":"h","server":"/s"})"},
      {R"({"kind":"ssh","host":"h","port":65536,"server":"/s"})", "u16"},
      {R"({"kind":"ssh","host":"h","port":-1,"server":"/s"})", "u16"},
      {R"({"kind":"ssh","host":"h","port":0,"server":"/s"})", "ok"},
      {R"({"kind":"telnet"})", "unknown variant `telnet`, expected one of `ssh`, `wsl`, `stand_in`"},
      {R"({"host":"h"})", "missing field `kind`"},
      {R"({"kind":"ssh","kind":"ssh"})", "duplicate field `kind`"},
      {R"({"kind":"stand_in","exe":"/k","state_dir":"/s"})", "ok"},
      {R"({"kind":"ssh","host":"h","user":"a b","server":"/s"})", "could be taken as an option"},
  });
  // `ready` drops a stray `why`, while `paused` cannot do without it. The bare string "ready" is
  // refused, because the tag has to sit inside an object.
  run<MachineReadiness>({
      {R"({"state":"ready","why":"x"})", R"(= {"state":"ready"})"},
      {R"({"state":"paused"})", "missing field `why`"},
      {R"("ready")", "expected internally tagged enum MachineReadiness"},
  });
  // An absent `unattended` reads as true, not false, and is written out, so the default becomes
  // visible to the next reader. Null is refused and does not select the default.
  run<PlannedMachine>({
      {R"({"key":"m","target":{"kind":"wsl","distro":"d","server":"/s"},"state":{"state":"ready"},"topology":{"layer":["w","c","base"]}})",
       R"(= {"key":"m","target":{"kind":"wsl","distro":"d","server":"/s"},"state":{"state":"ready"},"topology":{"layer":{"workspace":"w","canvas":"c","layer":"base"},"agents":[],"notes":[],"portals":[],"edges":[]},"unattended":true})"},
      {R"({"key":"m","target":{"kind":"wsl","distro":"d","server":"/s"},"state":{"state":"ready"},"topology":{"layer":["w","c","base"]},"unattended":null})",
       "invalid type: null"},
  });
  // The same gap is reported in two ways: an array without machines has the wrong length, and an
  // object without them lacks a named field.
  run<RelayPlan>({
      {R"(["d",5,[]])", R"(= {"desktop_id":"d","last_revision":5,"machines":[]})"},
      {R"(["d",5])", "invalid length 2, expected struct RelayPlan with 3 elements"},
      {R"({"desktop_id":"d","last_revision":5})", "missing field `machines`"},
  });
  // Each alternative has its own member: `granted` carries `for_ms`, and `held` has to say `by`.
  run<RelayGrant>({
      {R"({"for_ms":5000,"lease":"granted"})", R"(= {"lease":"granted","for_ms":5000})"},
      {R"({"lease":"held"})", "missing field `by`"},
      {R"({"lease":"lost"})", "unknown variant `lost`, expected `granted` or `held`"},
  });
  // An unknown member does not hide a missing `token`, and a repeated member is refused, so
  // neither of two different callers is picked silently.
  run<AskpassOffer>({
      {R"({"program":"p","socket":"s","caller":"c","x":1})", "missing field `token`"},
      {R"({"program":"p","socket":"s","token":"t","caller":"c","caller":"d"})", "duplicate field `caller`"},
  });
  // A port given as 22 is not equal to an absent one, although 22 is the standard SSH port:
  // equality compares what was stated and fills in no default.
  EXPECT_NE(MachineTarget(target::Ssh{"h", std::nullopt, 22, "/s"}),
            MachineTarget(target::Ssh{"h", std::nullopt, std::nullopt, "/s"}));
  // The two targets hold the same strings in different alternatives, so comparing contents alone
  // would call them equal.
  EXPECT_NE(MachineTarget(target::Wsl{"h", "/s"}), MachineTarget(target::StandIn{"h", "/s"}));
  // The third value is the token. The text meant for debugging must not contain it, and npos means
  // it was not found.
  EXPECT_EQ(AskpassOffer({"p", "s", "secret", "c"}).debug_text().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace host_wire
