// The words of the main window's dialogs that depend on what they show.
#include "korvale-desktop/workbench/modal/dialogs.h"

#include <gtest/gtest.h>

#include "korvale-desktop/workbench/modal/restart_prompt.h"

namespace korvale_desktop::workbench {
namespace {

using desk::askpass::AskKind;

// Builds a prompt with a reply channel and shared state of its own, which these tests never read.
// The caller is fixed, so the expected titles can name "build-box".
desk::askpass::Prompt prompt_of(AskKind kind, std::string text) {
  desk::askpass::Prompt prompt(std::make_shared<sys::Channel<desk::askpass::Reply>>(),
                               std::make_shared<desk::askpass::Shared>(), 0);
  prompt.caller = "build-box";
  prompt.kind = kind;
  prompt.prompt = std::move(text);
  return prompt;
}

// Compares whole PromptWords values, so a missing "no" button counts as much as a wrong label. Two
// rows share AskKind::Secret and differ only in their text, which is what moves them between the
// trust and sign-in forms.
TEST(PromptWords, EachKindHasItsTitleAndButtons) {
  struct Case {
    AskKind kind;
    std::string text;
    PromptWords words;
  };
  // The first row's text has the question but names no machine, so its title falls back to the
  // caller.
  const Case cases[] = {
      {AskKind::Secret,
       "Are you sure you want to continue connecting (yes/no/[fingerprint])? ",
       {"Trust build-box?", "No (Esc)", "Yes, trust it (Enter)"}},
      {AskKind::Secret, "ada@build-box's password: ", {"Sign in to build-box", "Cancel (Esc)", "Sign in (Enter)"}},
      {AskKind::Confirm, "Allow?", {"build-box asks", "No (Esc)", "Yes (Enter)"}},
      {AskKind::Notice, "Host key changed", {"build-box", std::nullopt, "OK (Enter)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prompt_words(prompt_of(c.kind, c.text)), c.words) << c.text;
  }
}

// ssh's host-key question names the machine as the user wrote it, whoever
// asks (the service's relay registers as itself); its own yes/no line is
// what the dialog's buttons ask, so it is not shown above them.
TEST(PromptWords, AHostKeyQuestionNamesTheMachineSshNamesAndLeavesOutSshsOwnQuestion) {
  const std::string asked =
      "The authenticity of host '[127.0.0.1]:2222 ([127.0.0.1]:2222)' can't be established.\n"
      "ED25519 key fingerprint is SHA256:abc.\n"
      "This key is not known by any other names.\n"
      "Are you sure you want to continue connecting (yes/no/[fingerprint])? ";
  auto prompt = prompt_of(AskKind::Secret, asked);
  // Differs from the host in the text, so the title can't pass by falling back to the caller.
  prompt.caller = "127-0-0-1";
  EXPECT_EQ(prompt_words(prompt).title, "Trust 127.0.0.1:2222?");
  // Four lines go in and three come out; only the one with the yes/no question is dropped.
  EXPECT_EQ(prompt_lines(prompt),
            (std::vector<std::string>{
                "The authenticity of host '[127.0.0.1]:2222 ([127.0.0.1]:2222)' can't be established.",
                "ED25519 key fingerprint is SHA256:abc.", "This key is not known by any other names."}));
  // Replaces just the first line: the text from "ED25519" on is kept, question included, so this
  // is still a host-key question. With no port, the name stands alone and the address in
  // parentheses is left out.
  prompt.prompt =
      "The authenticity of host 'box (10.0.0.5)' can't be established.\n" + asked.substr(asked.find("ED25519"));
  EXPECT_EQ(prompt_words(prompt).title, "Trust box?");
  // A password prompt keeps every line.
  const auto password = prompt_of(AskKind::Secret, "Enter it\nada@box's password: ");
  EXPECT_EQ(prompt_lines(password), (std::vector<std::string>{"Enter it", "ada@box's password: "}));
}

TEST(PromptWords, TheQuestionKeepsItsLineBreaks) {
  using Lines = std::vector<std::string>;
  // Only the final break is swallowed; the blank line in the next case is kept as an empty
  // element.
  EXPECT_EQ(question_lines("first\nsecond\n"), (Lines{"first", "second"}));
  EXPECT_EQ(question_lines("first\n\nthird"), (Lines{"first", "", "third"}));
  EXPECT_EQ(question_lines("one"), (Lines{"one"}));
  EXPECT_EQ(question_lines(""), Lines{});
}

// The Update form is tried without a count, which reads as 1, and with 3. The Restart form is also
// given 3, but its message has no count and shows the process id instead.
TEST(RestartWords, UpdateAndRestartForms) {
  const auto update = restart_words({.kind = RestartPrompt::Kind::Update}, std::nullopt);
  EXPECT_EQ(update.title, "Update the terminal service?");
  EXPECT_EQ(update.message,
            "1 running terminal(s) will be stopped and started again in the same folders. Until then they keep running "
            "on the current version.");
  EXPECT_EQ(update.later, "Later (Esc)");
  EXPECT_EQ(update.now, "Restart now (Enter)");
  EXPECT_TRUE(restart_words({.kind = RestartPrompt::Kind::Update}, 3).message.starts_with("3 running terminal(s)"));

  const auto restart = restart_words({.kind = RestartPrompt::Kind::Restart, .probed = true, .pid = 42}, 3);
  EXPECT_EQ(restart.title, "Restart the terminal service?");
  EXPECT_TRUE(restart.message.starts_with("This ends Korvale's terminal service (process 42) and starts a new one."));
  EXPECT_EQ(restart.later, "Cancel (Esc)");
  EXPECT_EQ(restart.now, "End and restart (Enter)");
}

}  // namespace
}  // namespace korvale_desktop::workbench
