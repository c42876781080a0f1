// Any bytes as the text of a phone's prompt (the relay's JSON reader has
// made it UTF-8 by then, but nothing here relies on it). A prompt that is
// typed holds no control character the terminal would act on: its keys are
// its text with each line end made the Enter key, and one Enter more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvale-desktop/canvas/agents/approvals/companion_prompt.h"
#include "platform/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvale_desktop::canvas::agents::approvals;
  const std::string_view prompt(reinterpret_cast<const char*>(data), size);
  const auto refused = prompt_refusal(prompt);
  if (refused) {
    if (*refused != kPromptLength && *refused != kPromptControls) std::abort();
    return 0;
  }
  if (text::trim(prompt).empty() || text::char_count(prompt) > kMaxPrompt) std::abort();
  const std::string keys = prompt_keys(prompt);
  if (keys.empty() || keys.back() != '\r') std::abort();
  // Between the Enters, what is typed has no control character but tabs.
  std::string between;
  for (const char c : keys) between.push_back(c == '\r' || c == '\t' ? ' ' : c);
  if (text::has_control(between)) std::abort();
  // The keys are the text: each Enter a line end of it, in order.
  std::string back;
  for (const char c : std::string_view(keys).substr(0, keys.size() - 1)) back.push_back(c == '\r' ? '\n' : c);
  std::string unified;
  for (size_t i = 0; i < prompt.size(); ++i) {
    if (prompt[i] == '\r' && i + 1 < prompt.size() && prompt[i + 1] == '\n') continue;
    unified.push_back(prompt[i]);
  }
  if (back != unified) std::abort();
  return 0;
}
