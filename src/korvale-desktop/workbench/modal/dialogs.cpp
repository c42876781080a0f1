/*
 * Picks the titles, texts and button labels of the askpass and restart dialogs as plain values;
 * nothing is drawn and no state is kept between calls. For an askpass prompt, prompt_words gives
 * the title and buttons while prompt_lines gives the body, built on question_lines. Both go by
 * host_key_question(), so the body loses its yes/no line exactly when the buttons ask to trust the
 * machine.
 */
#include "korvale-desktop/workbench/modal/dialogs.h"

#include <fmt/format.h>

#include "korvale-desktop/desk/askpass/host_key_text.h"
#include "korvale-desktop/workbench/modal/restart_prompt.h"

namespace korvale_desktop::workbench {

using desk::askpass::AskKind;

PromptWords prompt_words(const desk::askpass::Prompt& prompt) {
  const std::string& who = prompt.caller;
  switch (prompt.kind) {
    case AskKind::Notice:
      return {who, std::nullopt, "OK (Enter)"};
    case AskKind::Confirm:
      return {fmt::format("{} asks", who), "No (Esc)", "Yes (Enter)"};
    // Host-key questions and sign-ins share this kind, so the prompt itself decides below.
    case AskKind::Secret:
      break;
  }
  if (prompt.host_key_question()) {
    // The caller stands in when no machine can be read from the text.
    return {fmt::format("Trust {}?", desk::askpass::host_key_machine(prompt.prompt).value_or(who)), "No (Esc)",
            "Yes, trust it (Enter)"};
  }
  return {fmt::format("Sign in to {}", who), "Cancel (Esc)", "Sign in (Enter)"};
}

std::vector<std::string> question_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    lines.emplace_back(text.substr(0, end));
    // Steps past the break too: "first\n" leaves nothing and the loop ends, while "first\n\nthird"
    // yields an empty middle line.
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> prompt_lines(const desk::askpass::Prompt& prompt) {
  std::vector<std::string> lines = question_lines(prompt.prompt);
  // ssh's own yes/no/fingerprint question is what the dialog's buttons ask.
  if (prompt.host_key_question()) {
    std::erase_if(
        lines, [](const std::string& line) { return line.find(desk::askpass::kHostKeyQuestion) != std::string::npos; });
  }
  return lines;
}

// An unknown count reads as 1, and only the Restart form uses the pid.
RestartWords restart_words(const RestartPrompt& prompt, std::optional<std::uint32_t> update_count) {
  if (prompt.kind == RestartPrompt::Kind::Update) {
    return {"Update the terminal service?",
            fmt::format("{} running terminal(s) will be stopped and started again in the same folders. Until then "
                        "they keep running on the current version.",
                        update_count.value_or(1)),
            "Later (Esc)", "Restart now (Enter)"};
  }
  return {"Restart the terminal service?",
          fmt::format("This ends Korvale's terminal service (process {}) and starts a new one. Every agent and "
                      "terminal running in it stops, and anything not saved in them is lost. Canvases start their "
                      "terminals again afterwards.",
                      prompt.pid),
          "Cancel (Esc)", "End and restart (Enter)"};
}

}  // namespace korvale_desktop::workbench
