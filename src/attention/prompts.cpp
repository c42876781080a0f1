/*
 * Tells bridge text from a person's prompt by its opening marker. prompt_kind() strips leading
 * white space and a paste tag, then tries the task form, the result form and the bare marker; ids
 * it finds must pass task_id().
 */
#include "attention/prompts.h"

#include "attention/lines.h"
#include "platform/text/utf8.h"

namespace attention {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_decimal(char c) { return c >= '0' && c <= '9'; }

// Up to the first white-space character or colon.
std::string_view first_word(std::string_view text) {
  namespace t = ::text;
  for (std::size_t at = 0; at < text.size();) {
    const auto d = t::decode(text, at);
    if (d.code_point == ':' || t::is_space(d.code_point)) return text.substr(0, at);
    at += d.length;
  }
  return text;
}

// Claude Code reports a pasted prompt inside a tag of its own,
// `<pasted_content id="…">…</pasted_content id="…">`, with blank lines
// before it: what the paste holds is the prompt.
std::string_view pasted(std::string_view text) {
  constexpr std::string_view kPasted = "<pasted_content";
  text = trim_start(text);
  // Without the tag the text still comes back trimmed, so leading blanks never hide the marker.
  // With it, only the opening tag is dropped; the closing one stays at the end.
  if (!text.starts_with(kPasted)) return text;
  const auto close = text.find('>');
  if (close == std::string_view::npos) return text;
  return trim_start(text.substr(close + 1));
}

}  // namespace

std::optional<std::string_view> task_id(std::string_view text) {
  constexpr std::string_view kPrefix = "task-";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  std::size_t at = kPrefix.size();
  const std::size_t hex_start = at;
  while (at < text.size() && is_hex(text[at])) ++at;
  // Needs at least one hex digit and then a dash: "task--12" fails the first test, "task-abc" runs
  // out of text.
  if (at == hex_start || at >= text.size() || text[at] != '-') return std::nullopt;
  const std::size_t counter_start = ++at;
  while (at < text.size() && is_decimal(text[at])) ++at;
  if (at == counter_start || at != text.size()) return std::nullopt;
  return text;
}

std::optional<PromptKind> prompt_kind(std::string_view prompt) {
  constexpr std::string_view kBridge = "[korvale] ";
  constexpr std::string_view kTask = "[korvale] Task ";
  constexpr std::string_view kResult = "[korvale] Result for Task ";
  const std::string_view text = pasted(prompt);
  // The longer prefixes also begin with kBridge, so the bare marker has to be tried last. A task
  // with a bad id or no " from " falls through to it and becomes a Result without an id.
  if (text.starts_with(kTask)) {
    const std::string_view rest = text.substr(kTask.size());
    if (const auto from = rest.find(" from "); from != std::string_view::npos) {
      if (const auto id = task_id(rest.substr(0, from))) return prompt::Task{std::string(*id)};
    }
  }
  if (text.starts_with(kResult)) {
    // The id ends at a colon or white space, so "task-ab12-3: done" gives task-ab12-3.
    const auto id = task_id(first_word(text.substr(kResult.size())));
    return prompt::Result{id ? std::optional<std::string>(*id) : std::nullopt};
  }
  if (text.starts_with(kBridge)) return prompt::Result{};
  return std::nullopt;
}

}  // namespace attention
