/*
 * Decides whether a tool call that starts a sub-agent really means an agent already on the canvas,
 * and if so words the refusal. The hook's JSON payload is narrowed to the texts worth searching,
 * these and the canvas names are lowered the same way, and each name is looked for as a whole
 * word. No value means there is no objection, which is also the result for a payload that can't be
 * parsed.
 */
#include "bridge_core/subagents.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include "bridge_wire/text.h"
#include "platform/json/document.h"
#include "platform/text/utf8.h"

namespace bridge_core::subagents {
namespace {

namespace text = bridge_wire::text;

// These must stay in lower case, since they are compared with names that have already been
// lowered.
constexpr std::string_view kGenericNames[] = {"claude code", "codex",      "opencode", "grok", "antigravity",
                                              "copilot cli", "gemini cli", "terminal", "shell"};

// Lower case, code point by code point; bytes that are not UTF-8 stay as they are.
std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    const text::Decoded d = text::decode(s, at);
    if (d.code_point == text::kInvalid) {
      out.append(s.substr(at, d.length));
    } else {
      ::text::append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.code_point))));
    }
    at += d.length;
  }
  return out;
}

// The code point that ends just before `at`.
uint32_t code_point_before(std::string_view s, size_t at) {
  const size_t start = ::text::char_start_before(s, at);
  const text::Decoded d = text::decode(s, start);
  // The decoded character has to end exactly at `at`; if it does not, the bytes before that point
  // are no complete character and count as invalid.
  return start + d.length == at ? d.code_point : text::kInvalid;
}

// A hit counts only if neither neighbour is a letter or digit. For "bob" in "bobby, bob" the hit
// at 0 fails because "b" follows, and the one at 7 succeeds between a space and the end of the
// text. The search moves on by a single byte, so overlapping hits are tried too.
bool whole_word_in(std::string_view haystack, std::string_view word) {
  for (size_t at = haystack.find(word); at != std::string_view::npos; at = haystack.find(word, at + 1)) {
    const bool starts = at == 0 || !::text::is_letter_or_digit(code_point_before(haystack, at));
    const size_t end = at + word.size();
    const bool ends = end == haystack.size() || !::text::is_letter_or_digit(text::decode(haystack, end).code_point);
    if (starts && ends) return true;
  }
  return false;
}

// "Codex", "codex 2", "Terminal 14": names every canvas reuses.
bool generic(std::string_view lowered_trimmed) {
  for (const std::string_view g : kGenericNames) {
    if (!lowered_trimmed.starts_with(g)) continue;
    const std::string_view rest = text::trim(lowered_trimmed.substr(g.size()));
    // Nothing or only digits may follow the generic name: "codex" and "codex 2" are generic,
    // "codex helper" is not.
    if (rest.find_first_not_of("0123456789") == std::string_view::npos) return true;
  }
  return false;
}

bool has_white_space(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    const text::Decoded d = text::decode(s, at);
    if (text::is_space(d.code_point)) return true;
    at += d.length;
  }
  return false;
}

// The first member of an object with this key.
std::optional<json::NodeId> member(const json::Document& doc, json::NodeId object, std::string_view key) {
  if (doc.node(object).kind != json::Kind::Object) return std::nullopt;
  json::NodeId at = doc.first_child(object);
  for (uint32_t i = 0; i < doc.node(object).count; ++i) {
    // Keys and values form one chain of siblings: a key's `next` is its value, and the value's
    // `next` is the following key. `count` is the number of pairs, so each round takes two steps.
    const json::NodeId value = doc.node(at).next;
    if (doc.string(at) == key) return value;
    at = doc.node(value).next;
  }
  return std::nullopt;
}

// A member of another kind, such as a number or null, is treated like a missing one.
std::optional<std::string> string_member(const json::Document& doc, json::NodeId object, std::string_view key) {
  const auto id = member(doc, object, key);
  if (!id || doc.node(*id).kind != json::Kind::String) return std::nullopt;
  return doc.string(*id);
}

}  // namespace

std::optional<std::string> refusal(std::string_view payload, const std::vector<std::string>& names) {
  auto doc = json::Document::parse(payload);
  if (!doc) return std::nullopt;
  const json::NodeId root = doc->root();
  // A missing field compares unequal to the literal, so a payload without an event name or tool
  // name ends here or just below without a refusal.
  if (string_member(*doc, root, "hook_event_name") != "PreToolUse") return std::nullopt;
  const auto tool = string_member(*doc, root, "tool_name");
  if (tool != "Task" && tool != "Agent") return std::nullopt;
  std::vector<std::string> texts;
  // Only the short description and name are searched. Other members of the input, such as a longer
  // prompt, play no part in the decision.
  if (const auto input = member(*doc, root, "tool_input")) {
    for (const std::string_view key : {"description", "name"}) {
      if (auto t = string_member(*doc, *input, key)) texts.push_back(lower(*t));
    }
  }
  for (const auto& name : names) {
    const std::string wanted = lower(text::trim(name));
    // An empty name has no word to look for, and a generic one like "Codex 2" could turn up in a
    // description without meaning that agent, so neither can cause a refusal.
    if (wanted.empty() || generic(wanted)) continue;
    for (const auto& t : texts) {
      if (!whole_word_in(t, wanted)) continue;
      // A name with white space is quoted so that the suggested command takes it as one argument.
      // Otherwise its second word would be read as the task.
      const std::string arg = has_white_space(name) ? "\"" + name + "\"" : name;
      return fmt::format(
          "{} is another agent on the Korvale canvas, in a terminal of its own, not a sub-agent of yours. Hand it "
          "this work with `korvale ask {} \"<the task>\"` (or `korvale send` to not wait), and use its result. Keep "
          "sub-agents for work you do yourself.",
          name, arg);
    }
  }
  return std::nullopt;
}

}  // namespace bridge_core::subagents
