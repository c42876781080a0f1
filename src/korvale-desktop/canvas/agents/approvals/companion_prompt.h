// A prompt a paired device sends for an agent: whether it may be typed,
// and the keys that type it. The text goes as the device sent it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvale_desktop::canvas::agents::approvals {

inline constexpr size_t kMaxPrompt = 4000;
inline constexpr std::string_view kPromptLength = "A prompt is 1 to 4000 characters";
inline constexpr std::string_view kPromptControls = "A prompt holds no control characters but tabs and line breaks";

// Why `prompt` is not typed, for the device; none when it may be. Blankness is
// judged on the trimmed text, the length on the whole. Control characters
// other than tab and a line end (LF, or CR LF) are refused: an escape or a
// lone CR typed into a terminal would act on the agent rather than be text.
std::optional<std::string_view> prompt_refusal(std::string_view prompt);

// The keys of a prompt: every line end the device sent becomes the Enter
// key, and one Enter ends it.
std::string prompt_keys(std::string_view prompt);

}  // namespace korvale_desktop::canvas::agents::approvals
