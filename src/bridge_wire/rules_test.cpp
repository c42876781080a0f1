/*
 * Checks the field rules at their edges, mostly as tables that pair an input with the message it
 * must get, or "ok". The `outcome` helpers turn a check's result into such a text, whether or not
 * the check yields a value. Cleaned values and refusal codes are compared separately, because a
 * message shows neither. Many table entries break more than one rule on purpose and so fix the
 * order in which the rules are applied.
 */
#include "bridge_wire/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge_wire/limits.h"

namespace bridge_wire {
namespace {

// Exactly as long as the limit allows, so the bare string must pass and the same string with one
// more character is the shortest that must fail. `kNote` plays the same part for notes.
const std::string kMiB(limits::kTextBytes, 'x');
const std::string kNote(limits::kNoteBytes, 'n');

// The message of a refusal with its code, or "ok".
std::string outcome(const Check& c) { return c ? "ok" : c.error().message; }
// Serves the checks that return a value, which is dropped on success. For a plain `Check` the
// overload above also fits and is preferred, as it is not a template.
template <typename T>
std::string outcome(const std::expected<T, Refusal>& c) {
  return c ? "ok" : c.error().message;
}

TEST(FieldLimits, SizesAtTheirEdges) {
  // The checks run while the table is being built, so an entry holds a finished result and not the
  // input that led to it. This lets checks with different parameters share one table.
  struct Case {
    Check check;
    const char* want;
  };
  // Limits are tested in pairs around the edge, such as 256 and 257 bytes for a key or 524288 and
  // 524289 for a note. `std::nullopt` and an empty `std::string` are separate cases, because an
  // absent key passes and an empty one does not. The lone space for `check_append` shows that
  // white space counts as content there.
  const Case cases[] = {
      {check_prompt(""), "task prompt must be 1 byte to 1 MiB"},
      {check_prompt("p"), "ok"},
      {check_prompt(kMiB), "ok"},
      {check_prompt(kMiB + "x"), "task prompt must be 1 byte to 1 MiB"},
      {check_idempotency_key(std::nullopt), "ok"},
      {check_idempotency_key(std::string()), "idempotency key must be 1\u2013256 bytes"},
      {check_idempotency_key(std::string(256, 'k')), "ok"},
      {check_idempotency_key(std::string(257, 'k')), "idempotency key must be 1\u2013256 bytes"},
      {check_result(""), "ok"},
      {check_result(kMiB), "ok"},
      {check_result(kMiB + "x"), "result must be at most 1 MiB"},
      {check_reason(std::nullopt), "ok"},
      {check_reason(kMiB + "x"), "reason must be at most 1 MiB"},
      {check_append(""), "nothing to append"},
      {check_append(" "), "ok"},
      {check_note_size(524288), "ok"},
      {check_note_size(524289), "note would exceed 512 KiB"},
      {check_terminal_input({}), "terminal input must be 1 byte to 1 MiB"},
      {check_terminal_input({13}), "ok"},
      {check_terminal_input(std::vector<uint8_t>(limits::kTextBytes + 1)), "terminal input must be 1 byte to 1 MiB"},
      {check_agent_event("Stop", std::string(262144, 'p')), "ok"},
      {check_agent_event("", "{}"), "agent event kind must be 1\u201364 bytes and payload at most 256 KiB"},
      {check_agent_event(std::string(65, 'k'), "{}"),
       "agent event kind must be 1\u201364 bytes and payload at most 256 KiB"},
      {check_agent_event("Stop", std::string(262145, 'p')),
       "agent event kind must be 1\u201364 bytes and payload at most 256 KiB"},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    EXPECT_EQ(outcome(cases[k].check), cases[k].want) << "case " << k;
    // The message does not reveal the code, so refusals have theirs checked here. The guard is
    // needed because `error()` may not be called on a success.
    if (!cases[k].check) {
      EXPECT_EQ(cases[k].check.error().code, ErrorCode::InvalidRequest) << "case " << k;
    }
  }
}

TEST(FieldLimits, Contracts) {
  // One item more than a list may hold, reused for the three lists so that each is seen to apply
  // the limit under its own noun.
  std::vector<std::string> many(65, "x");
  struct Case {
    TaskContract contract;
    const char* want;
  };
  // The braces give, in order, the acceptance criteria, the budget, `max_rounds`, the handoff and
  // a flag that `check_contract` does not read. The ideographic space U+3000 takes three bytes and
  // is still refused, since it is white space and leaves nothing after trimming. Minutes are tried
  // at 0, 10080 and 10081, so both ends of the range are covered.
  const Case cases[] = {
      {{}, "ok"},
      {{std::vector<std::string>(64, "x"), {}, 100, {}, true}, "ok"},
      {{many, {}, {}, {}, false}, "a task contract takes at most 64 acceptance criteria"},
      {{{" \t"}, {}, {}, {}, false}, "each of a task contract's acceptance criteria must be 1 to 4096 bytes"},
      {{{std::string(4097, 'a')}, {}, {}, {}, false},
       "each of a task contract's acceptance criteria must be 1 to 4096 bytes"},
      {{{std::string(4096, 'a')}, {}, {}, {}, false}, "ok"},
      {{{}, {}, {}, Handoff{many, {}}, false}, "a task contract takes at most 64 handoff files"},
      {{{}, {}, {}, Handoff{{""}, {}}, false}, "each of a task contract's handoff files must be 1 to 4096 bytes"},
      {{{}, {}, {}, Handoff{{}, many}, false}, "a task contract takes at most 64 handoff decisions"},
      {{{}, {}, {}, Handoff{{}, {"\u3000"}}, false},
       "each of a task contract's handoff decisions must be 1 to 4096 bytes"},
      {{{}, TaskBudget{0, {}}, {}, {}, false}, "a time budget is 1 to 10080 minutes"},
      {{{}, TaskBudget{10080, 1}, {}, {}, false}, "ok"},
      {{{}, TaskBudget{10081, {}}, {}, {}, false}, "a time budget is 1 to 10080 minutes"},
      {{{}, TaskBudget{{}, 0}, {}, {}, false}, "a token budget must be at least 1 token"},
      {{{}, {}, 101, {}, false}, "max_rounds is at most 100"},
      // The first failure in order wins.
      {{{""}, TaskBudget{0, 0}, 101, {}, false},
       "each of a task contract's acceptance criteria must be 1 to 4096 bytes"},
  };
  for (size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(outcome(check_contract(cases[k].contract)), cases[k].want) << k;
}

TEST(FieldLimits, OpenUrl) {
  // The spaces around the address go, while its path and query come through unchanged.
  EXPECT_EQ(check_open_url("  https://example.com/a?b  ").value(), "https://example.com/a?b");
  EXPECT_EQ(check_open_url("http://x").value(), "http://x");
  const std::string bad = "open takes one http:// or https:// address of at most 8 KiB";
  EXPECT_EQ(outcome(check_open_url("ftp://x")), bad);
  EXPECT_EQ(outcome(check_open_url("HTTPS://x")), bad);
  // A line feed inside the address is not removed by trimming, so the control character test has
  // to refuse it. U+0085 in the next case lies outside ASCII and takes two bytes in UTF-8, so a
  // test limited to control characters below 0x20 would miss it.
  EXPECT_EQ(outcome(check_open_url("https://x\ny")), bad);
  EXPECT_EQ(outcome(check_open_url("https://x\u0085y")), bad);
  EXPECT_EQ(outcome(check_open_url("https://" + std::string(8184, 'a'))), "ok");
  EXPECT_EQ(outcome(check_open_url("https://" + std::string(8185, 'a'))), bad);
}

TEST(FieldLimits, DeviceOperations) {
  EXPECT_TRUE(check_portal_op(portal::PortalOp::Html{}));
  // `Swipe` is refused where `Html` passes. The whole `Refusal` is compared, so the code is
  // covered along with the message, which begins with the wire name of the operation.
  const auto swipe = check_portal_op(portal::PortalOp::Swipe{});
  ASSERT_FALSE(swipe);
  EXPECT_EQ(swipe.error(), (Refusal{ErrorCode::InvalidRequest, "swipe is not available on a browser portal"}));
  EXPECT_EQ(outcome(check_portal_op(portal::PortalOp::Boot{})), "boot is not available on a browser portal");
}

TEST(NameRule, TrimsAndCountsCharacters) {
  EXPECT_EQ(checked_name("  Ada \t").value(), "Ada");
  // Trimming must know white space beyond ASCII: a no-break space stands in front and an
  // ideographic space behind.
  EXPECT_EQ(checked_name("\u00a0Ada\u3000").value(), "Ada");
  EXPECT_EQ(outcome(checked_name("   ")), "a name is required");
  EXPECT_EQ(outcome(checked_name("")), "a name is required");
  std::string wide;
  // Builds 64 characters in 128 bytes. It passes only if characters are counted and not bytes, and
  // one more letter then makes 65 and is refused.
  for (int k = 0; k < 64; ++k) wide += "\u00e9";  // two bytes each
  EXPECT_EQ(outcome(checked_name(wide)), "ok");
  EXPECT_EQ(outcome(checked_name(wide + "e")), "names must be 64 characters or fewer");
  EXPECT_EQ(outcome(checked_name(std::string(64, 'a'))), "ok");
}

TEST(Presets, KeysAndNames) {
  struct Case {
    const char* text;
    const char* preset;  // nullptr: names none
  };
  const Case cases[] = {
      {"Claude Code", "claude_code"},
      {"claude-code", "claude_code"},
      {"CLAUDE_CODE", "claude_code"},
      {"claude", "claude_code"},
      {"codex", "codex"},
      {"Open Code", "open_code"},
      {"grok", "grok"},
      {"AGY", "antigravity"},
      {"GitHub Copilot", "copilot_cli"},
      {"copilot-cli", "copilot_cli"},
      {"Gemini CLI", "gemini_cli"},
      {"terminal", "shell"},
      {"claude\u00a0code", "claude_code"},
      {"GRO\u212a", "grok"},
      {"", nullptr},
      {"claudé", nullptr},
      {"G\u0130MINI", nullptr},
      {"custom", nullptr},
      {"cursor", nullptr},
  };
  for (const auto& c : cases) {
    const auto p = preset_id(c.text);
    // The two outcomes need separate expectations, because a null pointer cannot be compared as
    // text with the optional result.
    if (c.preset) {
      EXPECT_EQ(p, c.preset) << c.text;
    } else {
      EXPECT_FALSE(p) << c.text;
    }
  }
}

TEST(CanvasChecks, Recruit) {
  const std::string list = std::string(kPresetList);
  struct Case {
    RecruitSpec spec;
    std::optional<std::string_view> own;
    std::string want;
  };
  // A spec lists the name, preset, role and replacement, in that order, and `own` is the
  // requester's agent. An empty string in the last place still counts as a replacement request,
  // and the second case has a blank name too, which shows that the replacement is refused first.
  // "cursor" and the empty preset fail even though the requester's "codex" could have stood in for
  // them.
  const Case cases[] = {
      {{"Ada", {}, {}, ""}, "codex", "replacing an agent is not available yet; dismiss it and recruit again"},
      {{" ", {}, {}, "Bo"}, "codex", "replacing an agent is not available yet; dismiss it and recruit again"},
      {{" ", {}, {}, {}}, "codex", "a name is required"},
      {{"Ada", "cursor", {}, {}}, "codex", "unknown preset \"cursor\"; use one of: " + list},
      {{"Ada", "", {}, {}}, "codex", "unknown preset \"\"; use one of: " + list},
      {{"Ada", {}, {}, {}},
       std::nullopt,
       "recruit needs --preset when you are a Shell; ask the user which agent it should run (" + list + ")"},
      {{"Ada", {}, {}, {}},
       "shell",
       "recruit needs --preset when you are a Shell; ask the user which agent it should run (" + list + ")"},
      {{"Ada", {}, {}, {}},
       "custom",
       "recruit needs --preset when you are a Shell; ask the user which agent it should run (" + list + ")"},
      {{"Ada", {}, {}, {}}, "lisp_machine", "use --preset: " + list},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(check_recruit(c.spec, c.own)), c.want) << c.spec.name;
  // "replace" is here just the name of an unknown agent and asks for no replacement, so the code
  // is `InvalidRequest`. The next line does ask for one and gets `Conflict`.
  EXPECT_EQ(check_recruit({"Ada", {}, {}, {}}, "replace").error().code, ErrorCode::InvalidRequest);
  EXPECT_EQ(check_recruit({"Ada", {}, {}, ""}, "codex").error().code, ErrorCode::Conflict);

  // The preset comes from the requester's agent and the blank role vanishes. The case after it has
  // no requester agent at all, which is fine because a preset is given.
  EXPECT_EQ(check_recruit({" Ada ", {}, "  ", {}}, "codex").value(), (RecruitIntent{"Ada", "codex", std::nullopt}));
  EXPECT_EQ(check_recruit({"Ada", "Claude Code", " reviewer ", {}}, std::nullopt).value(),
            (RecruitIntent{"Ada", "claude_code", "reviewer"}));
}

TEST(CanvasChecks, NoteCreate) {
  // The content is exactly at its limit and must come back whole, while the name is trimmed.
  EXPECT_EQ(check_note_create({" Plan ", kNote}).value(), (NoteCreateIntent{"Plan", kNote}));
  // Empty content must stay present and empty, and not turn into an absent value.
  EXPECT_EQ(check_note_create({"Plan", ""}).value(), (NoteCreateIntent{"Plan", ""}));
  EXPECT_EQ(outcome(check_note_create({"Plan", kNote + "x"})), "note content must be at most 512 KiB");
  // Both the name and the content are wrong here, and the name is the one reported.
  EXPECT_EQ(outcome(check_note_create({"", kNote + "x"})), "a name is required");
}

TEST(CanvasChecks, PortalCreate) {
  struct Case {
    PortalCreateSpec spec;
    std::string want;  // "ok", or the refusal
  };
  // A spec lists the address, name, size and simulator. An empty simulator is refused like a named
  // one, and ahead of the blank address in the second case. The spaces around the long address are
  // not counted: 8 and 8185 bytes make 8193 after trimming, one too many. The sizes 99 and 8193
  // lie just outside the range on one side each, so width and height are both seen to be tested.
  const Case cases[] = {
      {{"https://x", {}, {}, ""}, "device portals are not available yet; browser portals are"},
      {{"  ", {}, {}, "iphone"}, "device portals are not available yet; browser portals are"},
      {{" \t", {}, {}, {}}, "a URL is required"},
      {{"https://" + std::string(8184, 'a'), {}, {}, {}}, "ok"},
      {{" https://" + std::string(8185, 'a') + " ", {}, {}, {}}, "URLs must be 8 KiB or shorter"},
      {{"https://x", {}, PortalSize{99, 800}, {}}, "a portal is 100\u20138192 pixels on each side"},
      {{"https://x", {}, PortalSize{100, 8193}, {}}, "a portal is 100\u20138192 pixels on each side"},
      {{"https://x", {}, PortalSize{100, 8192}, {}}, "ok"},
      {{"https://x", " ", {}, {}}, "a name is required"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(check_portal_create(c.spec)), c.want) << c.spec.url;
  EXPECT_EQ(check_portal_create({"https://x", {}, {}, ""}).error().code, ErrorCode::Conflict);

  // The address is trimmed but keeps its query and fragment, while the derived name keeps the port
  // and stops at the first slash.
  EXPECT_EQ(check_portal_create({"  http://localhost:3000/app?x#y ", {}, PortalSize{640, 480}, {}}).value(),
            (PortalCreateIntent{"localhost:3000", "http://localhost:3000/app?x#y", PortalSize{640, 480}}));
  // A given name is trimmed and takes the place of "x", which the address would have supplied.
  EXPECT_EQ(check_portal_create({"https://x", " Docs ", {}, {}}).value().name, "Docs");
}

TEST(CanvasChecks, PortalNames) {
  struct Case {
    std::string url;
    std::string name;
  };
  const Case cases[] = {
      {"https://example.com:8080/path", "example.com:8080"},
      {"https:///path", "Portal"},
      {"example.com/a", "example.com"},
      {"localhost?x", "localhost"},
      {"a#b", "a"},
      {"/only/path", "Portal"},
      {"https://" + std::string(70, 'h') + "/x", std::string(64, 'h')},
      {"ftp://x://y", "x:"},
  };
  for (const auto& c : cases) EXPECT_EQ(portal_name_from_url(c.url), c.name) << c.url;
}

}  // namespace
}  // namespace bridge_wire
