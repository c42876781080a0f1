#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/desk/askpass/broker.h"
#include "korvale-desktop/machines/terminal_hub/host_calls_face.h"
#include "korvale-desktop/workbench/basics/window_ports.h"
#include "platform/gui/app.h"
#include "platform/gui/element.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/palette.h"

// The window's askpass prompts: one prompt at a time is open in the main
// window's prompt dialog, answered once, and closed with a notice when
// nobody waits for it any more; the broker is lent to the local host
// service whenever its hub connects anew.
//
//   prompts.poll(app);                                  // at each wake
//   if (prompts.open_prompt()) root.child(prompts.dialog(window, app));
namespace korvale_desktop::workbench {

// The prompt the dialog shows, with its password field when it has one.
struct OpenPrompt {
  desk::askpass::Prompt prompt;
  gui::FocusHandle focus;
  std::optional<gui::Handle<ui_kit::text_field::TextField>> field;
  gui::Subscription field_events;
};

class AskpassPrompts;

// What the prompts are handed by the window that holds them.
struct AskpassDeps {
  // The window's root entity, drawn again when a prompt opens or closes.
  gui::EntityId window = 0;
  // Wakes the window (any thread): the broker calls it for a new prompt.
  std::function<void()> wake;
  std::function<const ui_tokens::Palette&()> palette;
  // A one-line notice for the user.
  std::function<void(std::string)> notice;
  // Where the askpass program is.
  std::shared_ptr<const crew::launch::ProgramLookup> programs;
  WhileOpen while_open;
};

class AskpassPrompts {
 public:
  // `server`: the broker start-up handed the window; none (a test's
  // window): it starts one of its own.
  AskpassPrompts(std::shared_ptr<const desk::askpass::AskpassServer> server, AskpassDeps deps);
  AskpassPrompts(const AskpassPrompts&) = delete;
  AskpassPrompts& operator=(const AskpassPrompts&) = delete;

  // Closes the open prompt when its asker left (with a notice), then opens
  // the next waiting one unless one is open.
  void poll(gui::App& app);
  // The dialog's accept (yes) or cancel (no) answer to the open prompt.
  void answer_choice(bool yes, gui::App& app);
  // Settles the open prompt with `reply` and opens the next one.
  void answer_prompt(desk::askpass::Reply reply, gui::App& app);
  // Lends the broker to the local host service once per connection of
  // `hub`.
  void offer_when_connected(const machines::terminal_hub::HostCalls& hub);

  const std::optional<OpenPrompt>& open_prompt() const { return prompt_; }
  bool input_warning() const { return input_warning_; }
  const std::shared_ptr<const desk::askpass::AskpassServer>& server() const { return server_; }

  // The prompt dialog, while a prompt is open (askpass_dialog.cpp).
  gui::Element dialog(gui::Window& window, gui::App& app);

 private:
  void password_event(const ui_kit::text_field::TextFieldEvent& event, gui::App& app);

  AskpassDeps deps_;
  BackTo<AskpassPrompts> back_;
  std::shared_ptr<const desk::askpass::AskpassServer> server_;
  std::optional<OpenPrompt> prompt_;
  bool focus_prompt_ = false;
  bool input_warning_ = false;
  std::uint64_t offered_generation_ = 0;
};

// The window's prompts over the broker start-up handed it (none: they
// start one of their own), finding the askpass program by `programs`.
AskpassPrompts make_askpass(std::shared_ptr<const desk::askpass::AskpassServer> server,
                            std::shared_ptr<const crew::launch::ProgramLookup> programs, const WindowPorts& ports);

}  // namespace korvale_desktop::workbench
