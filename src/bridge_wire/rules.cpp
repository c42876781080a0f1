/*
 * Tests the fields of bridge requests against fixed limits and answers with success, a cleaned
 * value or a `Refusal`. No state is kept between calls, so the result depends on the arguments
 * alone. The plain checks compare a length or two, while those for recruits, notes and portals run
 * the shared name rule, look up presets or derive a name, and return an intent built from the
 * results. Tests run in a fixed order and the first failure is the one reported, so moving a test
 * changes the answer to input that breaks several rules. Text lengths are counted in bytes, except
 * for names, which are counted in characters.
 */
#include "bridge_wire/rules.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include "bridge_wire/limits.h"
#include "bridge_wire/text.h"

namespace bridge_wire {
namespace {

// `std::unexpected` converts to any `std::expected` whose error is a `Refusal`, so this one helper
// serves both the plain checks and the functions that return a value.
std::unexpected<Refusal> refuse(ErrorCode code, std::string message) {
  return std::unexpected(Refusal{code, std::move(message)});
}

std::unexpected<Refusal> invalid(std::string message) { return refuse(ErrorCode::InvalidRequest, std::move(message)); }

bool has_non_space(std::string_view s) { return !text::trim(s).empty(); }

// One list of a contract: at most 64 items of 1 to 4096 bytes, each with
// something besides white space.
Check check_items(const std::vector<std::string>& items, std::string_view what) {
  // The count is tested before any item is looked at, so a list of 65 blank items gets the message
  // about the count. `what` is the plural noun that both messages end or continue with.
  if (items.size() > 64) return invalid(fmt::format("a task contract takes at most 64 {}", what));
  for (const auto& item : items) {
    // The length is that of the untrimmed item, so surrounding spaces count towards the 4096. An
    // item of a space and a tab is 2 bytes long but is still refused with the same message,
    // because nothing is left of it after trimming.
    if (item.size() > 4096 || !has_non_space(item)) {
      return invalid(fmt::format("each of a task contract's {} must be 1 to 4096 bytes", what));
    }
  }
  return {};
}

// The letters and digits of a preset text, lower-cased. Only keys made of
// ASCII can match, so a kept character whose lower case is not ASCII spoils
// the key; U+0130 lower-cases to two code points, one of them a mark.
std::string preset_key(std::string_view s) {
  std::string key;
  // The loop header has no step of its own. Progress comes from adding the decoded length, which
  // therefore has to be above zero for each position, or the loop would not end.
  for (size_t at = 0; at < s.size();) {
    const text::Decoded d = text::decode(s, at);
    at += d.length;
    // Dropping spaces, hyphens and underscores is what makes spellings meet: "Claude Code" and
    // "CLAUDE_CODE" both become "claudecode".
    if (!::text::is_letter_or_digit(d.code_point)) continue;
    uint32_t lower = d.code_point;
    // A character outside ASCII can still have an ASCII lower case: the Kelvin sign U+212A becomes
    // "k", so it may spell "grok". `utf8proc_tolower` returns a single code point and cannot
    // express the pair for U+0130, so that one is mapped to 0x80, which the test below rejects.
    if (d.code_point >= 0x80) {
      lower =
          d.code_point == 0x130 ? 0x80 : static_cast<uint32_t>(utf8proc_tolower(static_cast<int32_t>(d.code_point)));
    } else if (lower >= 'A' && lower <= 'Z') {
      lower = lower - 'A' + 'a';
    }
    // The whole key is given up, not just this character. If it were merely skipped, "codex"
    // followed by an accented letter would still match "codex".
    if (lower >= 0x80) return "\x80";  // can match nothing
    key += static_cast<char>(lower);
  }
  return key;
}

bool is_side(uint32_t v) { return v >= limits::kPortalSideMin && v <= limits::kPortalSideMax; }

}  // namespace

Check check_prompt(std::string_view prompt) {
  // Nothing is trimmed here, so a prompt of a single space passes.
  if (prompt.empty() || prompt.size() > limits::kTextBytes) return invalid("task prompt must be 1 byte to 1 MiB");
  return {};
}

Check check_idempotency_key(const std::optional<std::string>& key) {
  // An absent key passes, but one that is present and empty is refused. Testing `key` first also
  // keeps the dereference valid.
  if (key && (key->empty() || key->size() > limits::kIdempotencyKeyBytes)) {
    return invalid("idempotency key must be 1\u2013256 bytes");
  }
  return {};
}

Check check_result(std::string_view content) {
  if (content.size() > limits::kTextBytes) return invalid("result must be at most 1 MiB");
  return {};
}

Check check_reason(const std::optional<std::string>& reason) {
  if (reason && reason->size() > limits::kTextBytes) return invalid("reason must be at most 1 MiB");
  return {};
}

Check check_append(std::string_view content) {
  if (content.empty()) return invalid("nothing to append");
  return {};
}

std::string appended_note(std::string current, std::string_view content) {
  // An empty note counts as ending its line, so the first append does not begin with a blank line.
  // The test for emptiness must come first, since `back()` on an empty string is undefined.
  const bool ends_line = current.empty() || current.back() == '\n' || current.back() == '\r';
  const bool starts_line = !content.empty() && (content.front() == '\n' || content.front() == '\r');
  // Appending "b" to "a" gives "a", a line feed and "b", and so does appending "b" to "a" with its
  // own line feed. When both sides bring a line break, both are kept and a blank line results.
  if (!ends_line && !starts_line) current += '\n';
  current += content;
  return current;
}

Check check_note_size(size_t bytes) {
  if (bytes > limits::kNoteBytes) return invalid("note would exceed 512 KiB");
  return {};
}

Check check_terminal_input(const std::vector<uint8_t>& input) {
  if (input.empty() || input.size() > limits::kTextBytes) return invalid("terminal input must be 1 byte to 1 MiB");
  return {};
}

Check check_agent_event(std::string_view kind, std::string_view payload) {
  // Only the kind has a lower bound; an empty payload passes. Both limits share one message, which
  // does not tell which of them was broken.
  if (kind.empty() || kind.size() > limits::kAgentEventKindBytes || payload.size() > limits::kAgentEventPayloadBytes) {
    return invalid("agent event kind must be 1\u201364 bytes and payload at most 256 KiB");
  }
  return {};
}

Check check_portal_op(const portal::PortalOp& op) {
  if (!op.supported_on_browser()) return invalid(fmt::format("{} is not available on a browser portal", op.name()));
  return {};
}

Check check_contract(const TaskContract& c) {
  if (auto r = check_items(c.acceptance, "acceptance criteria"); !r) return r;
  if (c.handoff) {
    if (auto r = check_items(c.handoff->files, "handoff files"); !r) return r;
    if (auto r = check_items(c.handoff->decisions, "handoff decisions"); !r) return r;
  }
  if (c.budget) {
    // Absent minutes or tokens pass, and each is tested for presence before it is read. A budget
    // of 0 minutes is refused, unlike a `max_rounds` of 0 further down, which passes.
    if (c.budget->minutes && (*c.budget->minutes < 1 || *c.budget->minutes > 10080)) {
      return invalid("a time budget is 1 to 10080 minutes");
    }
    if (c.budget->tokens && *c.budget->tokens < 1) return invalid("a token budget must be at least 1 token");
  }
  if (c.max_rounds && *c.max_rounds > 100) return invalid("max_rounds is at most 100");
  return {};
}

std::expected<std::string, Refusal> check_open_url(std::string_view url) {
  const std::string_view trimmed = text::trim(url);
  const bool web = trimmed.starts_with("http://") || trimmed.starts_with("https://");
  if (!web || trimmed.size() > limits::kUrlBytes || text::has_control(trimmed)) {
    return invalid("open takes one http:// or https:// address of at most 8 KiB");
  }
  return std::string(trimmed);
}

std::expected<std::string, Refusal> checked_name(std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return invalid("a name is required");
  // Characters are counted here, so 64 letters of two bytes each pass at 128 bytes.
  if (text::char_count(trimmed) > limits::kNameChars) return invalid("names must be 64 characters or fewer");
  return std::string(trimmed);
}

// The result points into the static table and not into `text`, so it stays valid after the
// caller's string is gone. An empty text gives an empty key, which matches no entry.
std::optional<std::string_view> preset_id(std::string_view text) {
  struct Entry {
    std::string_view key;
    std::string_view preset;
  };
  // The keys must be in the form `preset_key` produces, lower-case ASCII letters and digits; an
  // entry with a hyphen or a capital could not be matched. Each preset id also leads back to
  // itself, as "open_code" becomes "opencode", which lets `check_recruit` look up an agent id.
  static constexpr Entry kPresets[] = {
      {"claude", "claude_code"},
      {"claudecode", "claude_code"},
      {"codex", "codex"},
      {"opencode", "open_code"},
      {"grok", "grok"},
      {"antigravity", "antigravity"},
      {"agy", "antigravity"},
      {"copilot", "copilot_cli"},
      {"copilotcli", "copilot_cli"},
      {"githubcopilot", "copilot_cli"},
      {"gemini", "gemini_cli"},
      {"geminicli", "gemini_cli"},
      {"shell", "shell"},
      {"terminal", "shell"},
  };
  const std::string key = preset_key(text);
  for (const auto& e : kPresets) {
    if (e.key == key) return e.preset;
  }
  return std::nullopt;
}

std::expected<RecruitIntent, Refusal> check_recruit(const RecruitSpec& spec,
                                                    std::optional<std::string_view> requester_agent) {
  // A `replace` that is present is refused even when its text is empty, and this comes before the
  // name is looked at.
  if (spec.replace) {
    return refuse(ErrorCode::Conflict, "replacing an agent is not available yet; dismiss it and recruit again");
  }
  auto name = checked_name(spec.name);
  if (!name) return std::unexpected(std::move(name.error()));
  RecruitIntent intent{std::move(*name), {}, std::nullopt};
  if (spec.preset) {
    const auto preset = preset_id(*spec.preset);
    // A preset that was given but is unknown, the empty text included, is refused and does not
    // fall back on the requester's agent.
    if (!preset) return invalid(fmt::format("unknown preset \"{}\"; use one of: {}", *spec.preset, kPresetList));
    intent.preset = *preset;
  } else {
    // "shell" is a valid preset, so without this test a Shell that names no preset would recruit
    // another Shell. Asking for it explicitly takes the branch above and is allowed.
    if (!requester_agent || *requester_agent == "shell" || *requester_agent == "custom") {
      return invalid(fmt::format(
          "recruit needs --preset when you are a Shell; ask the user which agent it should run ({})", kPresetList));
    }
    const auto preset = preset_id(*requester_agent);
    if (!preset) return invalid(fmt::format("use --preset: {}", kPresetList));
    intent.preset = *preset;
  }
  if (spec.role) {
    const std::string_view role = text::trim(*spec.role);
    // A role of white space alone is treated as no role and does not cause a refusal.
    if (!role.empty()) intent.role = std::string(role);
  }
  return intent;
}

std::expected<NoteCreateIntent, Refusal> check_note_create(const NoteCreateSpec& spec) {
  auto name = checked_name(spec.name);
  if (!name) return std::unexpected(std::move(name.error()));
  // The content is measured and passed on untrimmed, and an empty content stays distinct from an
  // absent one.
  if (spec.content && spec.content->size() > limits::kNoteBytes) {
    return invalid("note content must be at most 512 KiB");
  }
  return NoteCreateIntent{std::move(*name), spec.content};
}

std::expected<PortalCreateIntent, Refusal> check_portal_create(const PortalCreateSpec& spec) {
  if (spec.simulator) return refuse(ErrorCode::Conflict, std::string(kDevicePortals));
  const std::string_view url = text::trim(spec.url);
  if (url.empty()) return invalid("a URL is required");
  if (url.size() > limits::kUrlBytes) return invalid("URLs must be 8 KiB or shorter");
  if (spec.size && (!is_side(spec.size->width) || !is_side(spec.size->height))) {
    return invalid("a portal is 100\u20138192 pixels on each side");
  }
  std::string name;
  // A name that was given must pass the name rule. A blank one is refused and is not replaced by
  // the name from the address.
  if (spec.name) {
    auto checked = checked_name(*spec.name);
    if (!checked) return std::unexpected(std::move(checked.error()));
    name = std::move(*checked);
  } else {
    name = portal_name_from_url(url);
  }
  return PortalCreateIntent{std::move(name), std::string(url), spec.size};
}

std::string portal_name_from_url(std::string_view url) {
  std::string_view rest = url;
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) rest = url.substr(scheme + 3);
  // Without any of these characters the search gives `npos`, and `substr` then keeps the whole
  // rest, port included.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  rest = text::first_chars(rest, limits::kNameChars);
  return rest.empty() ? std::string("Portal") : std::string(rest);
}

}  // namespace bridge_wire
