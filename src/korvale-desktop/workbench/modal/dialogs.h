#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/desk/askpass/broker.h"

// The words of the main window's modal dialogs that depend on what they
// show (dialogs.cpp); the dialogs themselves are drawn by the workbench.
namespace korvale_desktop::workbench {

// The askpass prompt dialog: its title, and its buttons' labels (no "no"
// button for a message).
struct PromptWords {
  std::string title;
  std::optional<std::string> no;
  std::string yes;
  friend bool operator==(const PromptWords&, const PromptWords&) = default;
};
PromptWords prompt_words(const desk::askpass::Prompt& prompt);

// The question's lines as the dialog shows them, one element each: a final
// line break adds no empty line.
std::vector<std::string> question_lines(std::string_view text);

// The prompt's lines the dialog shows: a host-key question without ssh's own
// yes/no line, which the dialog's buttons stand for.
std::vector<std::string> prompt_lines(const desk::askpass::Prompt& prompt);

}  // namespace korvale_desktop::workbench
