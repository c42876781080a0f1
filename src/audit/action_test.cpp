/*
 * Checks the audit actions through their public interface. The main test is a table that pairs
 * each factory's result with its whole JSON text, so a renamed, reordered or missing field fails
 * it. The smaller tests cover escaping and invalid bytes, the cut of pairing ids, and the
 * accessors with equality.
 */
#include "audit/action.h"

#include <gtest/gtest.h>

namespace audit {
namespace {

// Action's constructor from a kind is private, so a row has to start from a factory call.
struct ActionCase {
  Action action;
  std::string json;
};

TEST(Action, EachKindWritesItsFieldsInOrder) {
  // Nothing ties this table to the list of factories, so a new one needs its row added by hand.
  // cross_host_task has two rows, with and without its optional field, and the pairing rows cover
  // an id that is cut to 12 characters and one short enough to stay whole.
  const std::vector<ActionCase> cases{
      {Action::task_sent("c1", "p1", "p2", "t9"),
       R"({"kind":"task_sent","canvas":"c1","from":"p1","to":"p2","task":"t9"})"},
      {Action::raw_input_sent("c1", "p1", "p2", 12),
       R"({"kind":"raw_input_sent","canvas":"c1","from":"p1","to":"p2","bytes":12})"},
      {Action::remote_host_refused("build", "unknown key"),
       R"({"kind":"remote_host_refused","host":"build","reason":"unknown key"})"},
      {Action::cross_host_task("c1", "t1", "a", "b", true, "service"),
       R"({"kind":"cross_host_task","canvas":"c1","task":"t1","from_host":"a","to_host":"b","result":true,"by":"service"})"},
      {Action::cross_host_task("c1", "t1", "a", "b", false, std::nullopt),
       R"({"kind":"cross_host_task","canvas":"c1","task":"t1","from_host":"a","to_host":"b","result":false})"},
      {Action::managed_policy(false), R"({"kind":"managed_policy","readable":false})"},
      {Action::git_sync("c1", "h", "push", true),
       R"({"kind":"git_sync","canvas":"c1","host":"h","direction":"push","ok":true})"},
      {Action::launch_refused("claude", "p", "policy"),
       R"({"kind":"launch_refused","agent":"claude","preset":"p","reason":"policy"})"},
      {Action::agent_changed_canvas("a1", "added a note"),
       R"({"kind":"agent_changed_canvas","agent":"a1","change":"added a note"})"},
      {Action::companion_answered("i1", true), R"({"kind":"companion_answered","item":"i1","approved":true})"},
      {Action::companion_prompted("a1"), R"({"kind":"companion_prompted","agent":"a1"})"},
      {Action::agent_launched("codex", "fast", true, false),
       R"({"kind":"agent_launched","agent":"codex","preset":"fast","skip_permissions":true,"read_only":false})"},
      {Action::agent_stopped("codex", "c1", "local"),
       R"({"kind":"agent_stopped","agent":"codex","canvas":"c1","place":"local"})"},
      {Action::host_attached("h:c1", "h", "SHA256:abc"),
       R"({"kind":"host_attached","canvas":"h:c1","host":"h","key":"SHA256:abc"})"},
      {Action::remote_host_opened("h"), R"({"kind":"remote_host_opened","host":"h"})"},
      {Action::role_rules("reviewer", true, false),
       R"({"kind":"role_rules","role":"reviewer","read_only":true,"ask_permissions":false})"},
      {Action::companion_paired("0123456789abcdefXYZ"), R"({"kind":"companion_paired","pairing":"0123456789ab"})"},
      {Action::companion_unpaired("short"), R"({"kind":"companion_unpaired","pairing":"short"})"},
      {Action::sync_turned_on(), R"({"kind":"sync_turned_on"})"},
      {Action::sync_turned_off(), R"({"kind":"sync_turned_off"})"},
      {Action::signed_in(), R"({"kind":"signed_in"})"},
      {Action::signed_out(), R"({"kind":"signed_out"})"},
      {Action::usage_stats_turned_on(), R"({"kind":"usage_stats_turned_on"})"},
      {Action::usage_stats_turned_off(), R"({"kind":"usage_stats_turned_off"})"},
      {Action::usage_stats_exported("/src/app"), R"({"kind":"usage_stats_exported","project":"/src/app"})"},
      {Action::usage_stats_deleted(std::nullopt), R"({"kind":"usage_stats_deleted"})"},
      {Action::telemetry_consent(true, false), R"({"kind":"telemetry_consent","heartbeat":true,"usage":false})"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(c.action.to_json(), c.json);
}

TEST(Action, TextIsEscapedAndAlwaysValidUtf8) {
  // The quote, the backslash and the line feed each become two characters in the JSON; the raw
  // string shows them as written.
  EXPECT_EQ(Action::remote_host_opened("a\"b\\c\n").to_json(), R"({"kind":"remote_host_opened","host":"a\"b\\c\n"})");
  // The byte 0xff cannot occur in UTF-8, so it must come out as the replacement character U+FFFD,
  // the bytes ef bf bd. This literal is not raw because those byte escapes have to be translated.
  EXPECT_EQ(Action::remote_host_opened("bad\xff").to_json(),
            "{\"kind\":\"remote_host_opened\",\"host\":\"bad\xef\xbf\xbd\"}");
}

// A cut at 12 bytes would end after the first \xc3 and leave half a character. Cut by characters,
// the id keeps 11 + 2 = 13 bytes, and the quotes in the expected value belong to the encoded
// field.
TEST(Action, PairingIdsAreCutByCharacterNotByte) {
  // Eleven ASCII letters and two 2-byte characters: the twelfth character
  // is kept whole.
  EXPECT_EQ(Action::companion_paired("abcdefghijk\xc3\xa9\xc3\xa9").fields().at(0).json, "\"abcdefghijk\xc3\xa9\"");
}

TEST(Action, KindAndFieldsAreReadable) {
  const Action a = Action::git_sync("c", "h", "pull", false);
  EXPECT_EQ(a.kind(), "git_sync");
  // ASSERT ends the test on a wrong count, because the index used next is not bounds-checked.
  ASSERT_EQ(a.fields().size(), 4u);
  // Index 2 follows canvas and host. The field holds encoded JSON, hence the quotes inside the
  // expected value.
  EXPECT_EQ(a.fields()[2], (Action::Field{"direction", "\"pull\""}));
  EXPECT_EQ(a, Action::git_sync("c", "h", "pull", false));
  // The two actions differ only in the last flag, which shows that equality looks at field values
  // and not just at the kind.
  EXPECT_NE(a, Action::git_sync("c", "h", "pull", true));
}

}  // namespace
}  // namespace audit
