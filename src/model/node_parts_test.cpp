// The records a node holds: agent presets, launch options, sessions and
// prompt drafts; node kinds, note styles, portal profiles and devices, and
// stroke points. Each reads its accepted forms, writes one form, and refuses
// everything else with the reader's message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/agent.h"
#include "model/node_kinds.h"
#include "model/testing/test_util.h"

namespace model::node {
namespace {

using testing::expect_round_trip;
using testing::read_error;

// One refused input and the exact message expected for it. The loops print the text on failure,
// because all cases of a table share one assertion.
struct Case {
  std::string text;
  std::string error;
};

// The `kind` member decides which other members count: a custom preset needs both `program` and
// `arguments`, while the other presets tried here are complete with the tag alone.
TEST(AgentPreset, ReadsItsFormsAndWritesObjects) {
  expect_round_trip<AgentPreset>(R"({"kind":"shell"})");
  expect_round_trip<AgentPreset>(R"({"kind":"gemini_cli"})");
  expect_round_trip<AgentPreset>(R"({"kind":"custom","program":"/bin/agent","arguments":["-x","two words"]})");

  // Members beside a payload-free tag are dropped; the tag may come last.
  auto codex = json::read<AgentPreset>(R"({"program":"x","kind":"codex"})");
  // An assertion that ends the test has to come before the value is dereferenced; EXPECT_TRUE
  // would carry on into a result that holds an error.
  ASSERT_TRUE(codex);
  EXPECT_EQ(*codex, AgentPreset{preset::Codex{}});
  EXPECT_EQ(json::write(*codex), R"({"kind":"codex"})");

  auto custom = json::read<AgentPreset>(R"({"kind":"custom","program":"p","arguments":[]})");
  ASSERT_TRUE(custom);
  // The empty list has to be written out, because the reader requires `arguments` of a custom
  // preset: without it the text would fail with the missing field error listed below.
  EXPECT_EQ(json::write(*custom), R"({"kind":"custom","program":"p","arguments":[]})");

  // The positional form.
  auto array = json::read<AgentPreset>(R"(["custom","p",["a"]])");
  ASSERT_TRUE(array) << array.error().text();
  // The round brackets around the Custom value are needed: the preprocessor does not group by
  // braces, so the comma inside them would split the macro's arguments.
  EXPECT_EQ(*array, AgentPreset{(preset::Custom{"p", {"a"}})});
  EXPECT_TRUE(json::read<AgentPreset>(R"(["grok"])"));

  // In the positional form the reported length leaves out the tag: `["codex",1]` has one element
  // too many and `["custom","p"]` has one of the two it needs, so both say length 1. A repeated
  // member is an error even where both values have the right type; the last one does not win.
  const Case refused[] = {
      {R"("codex")", "invalid type: string \"codex\", expected internally tagged enum AgentPreset"},
      {"3", "invalid type: integer `3`, expected internally tagged enum AgentPreset"},
      {R"({"kind":"Codex"})",
       "unknown variant `Codex`, expected one of `shell`, `codex`, `claude_code`, `open_code`, `grok`, "
       "`antigravity`, `copilot_cli`, `gemini_cli`, `custom`"},
      {R"({"program":"p"})", "missing field `kind`"},
      {R"({"kind":"codex","kind":"grok"})", "duplicate field `kind`"},
      {R"({"kind":"custom","program":"p"})", "missing field `arguments`"},
      {R"({"kind":"custom","program":"p","arguments":[],"program":"q"})", "duplicate field `program`"},
      {R"({"kind":"custom","program":1,"arguments":[]})", "invalid type: integer `1`, expected a string"},
      {"[]", "missing field `kind`"},
      {R"(["codex",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["custom","p"])", "invalid length 1, expected struct variant AgentPreset::Custom with 2 elements"},
  };
  for (const Case& c : refused) EXPECT_EQ(read_error<AgentPreset>(c.text), c.error) << c.text;
}

// The custom preset is not in the built-in list, so its key and label are checked separately.
TEST(AgentPreset, KeysLabelsAndTheBuiltInList) {
  std::vector<std::string> keys;
  std::vector<std::string> labels;
  for (const AgentPreset& p : AgentPreset::built_in()) {
    keys.emplace_back(p.key());
    labels.emplace_back(p.label());
  }
  // The order is part of the check and differs from the one in the reader's unknown variant
  // message, which names `codex` before `claude_code`. Neither list can stand in for the other.
  EXPECT_EQ(keys, (std::vector<std::string>{"shell", "claude_code", "codex", "open_code", "grok", "antigravity",
                                            "copilot_cli", "gemini_cli"}));
  EXPECT_EQ(labels, (std::vector<std::string>{"Shell", "Claude Code", "Codex", "OpenCode", "Grok", "Antigravity",
                                              "Copilot CLI", "Gemini CLI"}));
  const AgentPreset custom = preset::Custom{"p", {"a", "b"}};
  EXPECT_EQ(custom.key(), "custom");
  EXPECT_EQ(custom.label(), "Custom command");
  // Arguments compare in order, so the same two words swapped make a different preset.
  EXPECT_NE(custom, AgentPreset(preset::Custom{"p", {"b", "a"}}));
  EXPECT_EQ(custom, AgentPreset(preset::Custom{"p", {"a", "b"}}));
}

TEST(AgentRecords, LaunchSessionAndDraft) {
  // Launch options: read_only is written only when true.
  expect_round_trip<AgentLaunch>(R"({"extra":[],"skip_permissions":false})");
  expect_round_trip<AgentLaunch>(R"({"extra":["--a"],"skip_permissions":true,"read_only":true})");
  auto launch = json::read<AgentLaunch>(R"({"read_only":false})");
  ASSERT_TRUE(launch);
  // A `read_only` given as false equals one left out, so it disappears on writing, while `extra`
  // and `skip_permissions` appear although the input had neither.
  EXPECT_EQ(*launch, AgentLaunch{});
  EXPECT_EQ(json::write(*launch), R"({"extra":[],"skip_permissions":false})");
  EXPECT_TRUE(json::read<AgentLaunch>("{}"));
  // The array fills `extra` and `skip_permissions` by position and may end before `read_only`.
  EXPECT_TRUE(json::read<AgentLaunch>(R"([["x"],true])"));

  expect_round_trip<AgentSession>(
      R"({"id":"s","account_id":null,"id_source":"assigned","previous_id":null,"launched":false,"pick":false})");
  // A variant without payload may also be written as an object with one null member. The ids and
  // `pick` are left out here, and `pick` then reads as false.
  auto session = json::read<AgentSession>(R"({"id_source":{"reported":null},"launched":true})");
  ASSERT_TRUE(session) << session.error().text();
  EXPECT_EQ(session->id_source, IdSource::Reported);
  EXPECT_FALSE(session->pick);
  // Five of the six elements are enough because the last, `pick`, has a default. A seventh is
  // refused below.
  EXPECT_TRUE(json::read<AgentSession>(R"([null,null,"assigned",null,true])"));

  expect_round_trip<PromptDraft>(R"({"text":"","attachments":[]})");

  // Having a default does not make a member nullable: `pick` may be missing, but an explicit null
  // is a wrong type. `id_source` and `launched` have no default, so a session lacking either one
  // fails.
  const Case session_refused[] = {
      {R"({"id":"s","id_source":"assigned"})", "missing field `launched`"},
      {R"({"launched":true})", "missing field `id_source`"},
      {R"({"id_source":"Assigned","launched":true})", "unknown variant `Assigned`, expected `assigned` or `reported`"},
      {R"({"id_source":{"assigned":1},"launched":true})", "invalid type: integer `1`, expected unit variant"},
      {R"({"id_source":"assigned","launched":true,"pick":null})", "invalid type: null, expected a boolean"},
      {"[null,null,\"assigned\",null,true,false,1]", "invalid length 7, expected struct AgentSession with 6 elements"},
  };
  for (const Case& c : session_refused) EXPECT_EQ(read_error<AgentSession>(c.text), c.error) << c.text;
  // An empty `text` is accepted above, but a missing one is not.
  EXPECT_EQ(read_error<PromptDraft>(R"({"attachments":["a"]})"), "missing field `text`");
  EXPECT_EQ(read_error<PromptDraft>("null"), "invalid type: null, expected struct PromptDraft");
  EXPECT_EQ(read_error<AgentLaunch>(R"({"extra":[1]})"), "invalid type: integer `1`, expected a string");
}

// The texts are spelled out by hand, so changing one in the enumeration fails here. Since reading
// knows no aliases, such a change would also make canvases already stored with the old text
// unreadable. A new kind has to be added to this list and to the expected messages below.
TEST(NodeKinds, EveryTextReadsAndWritesBack) {
  for (const char* kind : {"terminal", "markdown_note", "file_tree", "project_file", "rectangle", "stroke", "label",
                           "text_block", "portal"}) {
    expect_round_trip<NodeKind>(std::string("\"") + kind + "\"");
  }
  for (const char* size : {"small", "medium", "large", "x_large"}) {
    expect_round_trip<NoteTextSize>(std::string("\"") + size + "\"");
  }
  for (const char* profile : {"portal", "workspace", "global"}) {
    expect_round_trip<PortalProfile>(std::string("\"") + profile + "\"");
  }
  auto kind = json::read<NodeKind>(R"({"stroke":null})");
  ASSERT_TRUE(kind);
  EXPECT_EQ(*kind, NodeKind::Stroke);

  // Matching is exact, so a hyphen in place of the underscore is an unknown variant, and an empty
  // text shows up as nothing between the backquotes. The object form takes exactly one member, and
  // its value must be null: even an empty object counts as a payload.
  const Case refused[] = {
      {R"("markdown-note")",
       "unknown variant `markdown-note`, expected one of `terminal`, `markdown_note`, `file_tree`, `project_file`, "
       "`rectangle`, `stroke`, `label`, `text_block`, `portal`"},
      {R"("")",
       "unknown variant ``, expected one of `terminal`, `markdown_note`, `file_tree`, `project_file`, `rectangle`, "
       "`stroke`, `label`, `text_block`, `portal`"},
      {R"({"stroke":null,"label":null})", "invalid type: map, expected enum NodeKind"},
      {R"({"stroke":{}})", "invalid type: map, expected unit variant"},
      {"1", "invalid type: integer `1`, expected enum NodeKind"},
  };
  for (const Case& c : refused) EXPECT_EQ(read_error<NodeKind>(c.text), c.error) << c.text;
  EXPECT_EQ(read_error<NoteTextSize>(R"("x-large")"),
            "unknown variant `x-large`, expected one of `small`, `medium`, `large`, `x_large`");
}

TEST(NoteStyle, MembersPresentOnlyInTheirOrder) {
  auto empty = json::read<NoteStyle>("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(json::write(*empty), "{}");
  // Null and absent read alike, so a style of three nulls is still empty.
  auto nulls = json::read<NoteStyle>(R"({"text_size":null,"mono":null,"text_color":null})");
  ASSERT_TRUE(nulls);
  EXPECT_TRUE(nulls->empty());

  expect_round_trip<NoteStyle>(R"({"mono":true})");
  auto all = json::read<NoteStyle>(R"({"text_color":"#ffffff","background":"#000","mono":false,"text_size":"small"})");
  ASSERT_TRUE(all);
  // The output follows the record's order, not the input's, and the unknown `background` is gone.
  // `mono` stays although it is false, because only an absent value is left out.
  EXPECT_EQ(json::write(*all), R"({"text_size":"small","mono":false,"text_color":"#ffffff"})");
  auto array = json::read<NoteStyle>(R"(["large"])");
  ASSERT_TRUE(array);
  // The array form may stop after any element; the first one is the text size.
  EXPECT_EQ(array->text_size, NoteTextSize::Large);

  // Arrays are stricter than objects: a fourth element has no name by which it could be skipped,
  // so it fails, whereas an unknown key is ignored.
  EXPECT_EQ(read_error<NoteStyle>(R"(["large",true,"#000000",1])"),
            "invalid length 4, expected struct NoteStyle with 3 elements");
  EXPECT_EQ(read_error<NoteStyle>(R"({"mono":true,"mono":false})"), "duplicate field `mono`");
  EXPECT_EQ(read_error<NoteStyle>(R"("large")"), "invalid type: string \"large\", expected struct NoteStyle");
}

// The name of the single member selects the kind of device and its value is the bare string, with
// no inner object.
TEST(PortalDevice, OneMemberNamingTheDevice) {
  expect_round_trip<PortalDevice>(R"({"android_serial":"R58M123"})");
  expect_round_trip<PortalDevice>(R"({"ios":"iPhone 15"})");
  auto avd = json::read<PortalDevice>(R"({"android_avd":"Pixel_7"})");
  ASSERT_TRUE(avd);
  EXPECT_EQ(*avd, PortalDevice(device::AndroidAvd{"Pixel_7"}));

  // A bare `"ios"` is taken as the variant without its payload, so the message complains about the
  // missing string and not about the enum. Two members are refused even though each would be valid
  // alone.
  const Case refused[] = {
      {R"({"android_serial":5})", "invalid type: integer `5`, expected a string"},
      {R"("ios")", "invalid type: unit variant, expected a string"},
      {R"({"watch":"x"})", "unknown variant `watch`, expected one of `ios`, `android_serial`, `android_avd`"},
      {R"({"ios":"a","android_avd":"b"})", "invalid type: map, expected enum PortalDevice"},
  };
  for (const Case& c : refused) EXPECT_EQ(read_error<PortalDevice>(c.text), c.error) << c.text;
}

TEST(StoredPoint, ObjectOrPair) {
  auto point = json::read<StoredPoint>(R"({"x":3,"y":-2.5,"pressure":1})");
  ASSERT_TRUE(point);
  EXPECT_EQ(*point, (StoredPoint{3.0f, -2.5f}));
  // Integers are accepted for a coordinate but come back as floats, 3 as `3.0`. The unknown
  // `pressure` is dropped.
  EXPECT_EQ(json::write(*point), R"({"x":3.0,"y":-2.5})");
  auto pair = json::read<StoredPoint>("[1, 2]");
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair, (StoredPoint{1.0f, 2.0f}));
  // The shortest text of a float reads back to the very same float.
  const StoredPoint odd{0.1f, 16777217.0f};
  // 16777217 is 2^24 + 1, which a float cannot hold, so `odd` already contains 16777216 before it
  // is written. The comparison is therefore between floats, not with the decimal literals.
  EXPECT_EQ(json::read<StoredPoint>(json::write(odd)).value(), odd);

  // Both coordinates are required in either form: unlike a note style, the array may not end
  // early, and null is not read as 0.
  const Case refused[] = {
      {R"({"x":1})", "missing field `y`"},
      {"{}", "missing field `x`"},
      {R"({"x":1,"y":null})", "invalid type: null, expected f32"},
      {"[1]", "invalid length 1, expected struct StoredPoint with 2 elements"},
      {R"("1,2")", "invalid type: string \"1,2\", expected struct StoredPoint"},
  };
  for (const Case& c : refused) EXPECT_EQ(read_error<StoredPoint>(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace model::node
