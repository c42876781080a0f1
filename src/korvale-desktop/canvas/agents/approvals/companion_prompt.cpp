/*
 * Judges a prompt by its length, then its control characters, and turns it into terminal input;
 * prompt_keys checks nothing itself, so prompt_refusal has to pass first.
 */
#include "korvale-desktop/canvas/agents/approvals/companion_prompt.h"

#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::agents::approvals {
namespace {

bool has_controls(std::string_view prompt) {
  for (size_t at = 0; at < prompt.size();) {
    const text::Decoded d = text::decode(prompt, at);
    // For a CR in the last byte, substr(at + 1) is an empty view rather than out of range, so that
    // CR counts as lone.
    const bool line_end = d.code_point == '\n' || (d.code_point == '\r' && prompt.substr(at + 1).starts_with('\n'));
    if (d.code_point != '\t' && !line_end && text::has_control(prompt.substr(at, d.length))) return true;
    at += d.length;
  }
  return false;
}

}  // namespace

std::optional<std::string_view> prompt_refusal(std::string_view prompt) {
  if (text::trim(prompt).empty() || text::char_count(prompt) > kMaxPrompt) return kPromptLength;
  if (has_controls(prompt)) return kPromptControls;
  return std::nullopt;
}

std::string prompt_keys(std::string_view prompt) {
  std::string out;
  for (size_t i = 0; i < prompt.size(); ++i) {
    // Skipping the CR leaves its LF to give the pair's single Enter: "a\r\nb" becomes "a\rb\r".
    if (prompt[i] == '\r' && i + 1 < prompt.size() && prompt[i + 1] == '\n') continue;
    out.push_back(prompt[i] == '\n' ? '\r' : prompt[i]);
  }
  out.push_back('\r');
  return out;
}

}  // namespace korvale_desktop::canvas::agents::approvals
