// The window's askpass prompts: taking them from the broker one at a
// time, answering them, closing the ones nobody waits for, and lending the
// broker to the local host service whenever the hub connects anew.
#include "korvale-desktop/workbench/askpass/askpass_prompts.h"

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/workbench/askpass/askpass_choices.h"
#include "korvale-desktop/machines/terminal_hub/relay_call.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::workbench {

using ui_kit::text_field::TextField;
using ui_kit::text_field::TextFieldEvent;

namespace {

constexpr uint64_t kPasswordChars = 1024;

// A password is not left behind in a field that closed.
void empty_field(const OpenPrompt& open, gui::App& app) {
  if (!open.field) return;
  open.field->update(app, [](TextField& f, gui::Cx<TextField>& fcx) { (void)f.take_text(fcx); });
}

}  // namespace

AskpassPrompts::AskpassPrompts(std::shared_ptr<const desk::askpass::AskpassServer> server, AskpassDeps deps)
    : deps_(std::move(deps)), back_(deps_.while_open, *this), server_(std::move(server)) {
  if (server_) {
    server_->shared()->set_notify(deps_.wake);
    return;
  }
  // A test's workbench, which start-up did not hand a broker.
  auto started = desk::askpass::AskpassServer::start(false, deps_.wake);
  if (!started) {
    diag::warn("workbench", "no askpass socket; ssh hosts need keys", {{"error", started.error()}});
    return;
  }
  server_ = std::make_shared<const desk::askpass::AskpassServer>(std::move(*started));
}

void AskpassPrompts::poll(gui::App& app) {
  if (prompt_) {
    if (prompt_->prompt.state() != desk::askpass::PromptState::Expired) return;
    OpenPrompt closed = std::move(*prompt_);
    prompt_.reset();
    empty_field(closed, app);
    deps_.notice(vanished_message(closed.prompt));
    app.notify(deps_.window);
  }
  if (!server_) return;
  for (;;) {
    auto next = server_->take_prompt();
    if (!next) return;
    if (next->state() == desk::askpass::PromptState::Expired) continue;  // its asker left while it queued
    OpenPrompt open{std::move(*next), app.focus_handle(), std::nullopt, {}};
    if (gets_password_field(open.prompt)) {
      auto field = app.create<TextField>("", kPasswordChars, deps_.palette(), 13.f);
      const std::string label = fmt::format("Password for {}", open.prompt.caller);
      field.update(app, [&](TextField& f, gui::Cx<TextField>&) {
        f.with_label(label);
        f.masked = true;
      });
      open.field_events = app.subscribe_raw(field.id(), typeid(TextFieldEvent), [back = back_](const void* ev, gui::App& a) {
        const TextFieldEvent event = *static_cast<const TextFieldEvent*>(ev);
        back(a, [&](AskpassPrompts& prompts, gui::App& in) { prompts.password_event(event, in); });
      });
      open.field = std::move(field);
    }
    prompt_ = std::move(open);
    input_warning_ = false;
    focus_prompt_ = true;
    app.notify(deps_.window);
    return;
  }
}

void AskpassPrompts::answer_choice(bool yes, gui::App& app) {
  if (!prompt_) return;
  const std::string typed = prompt_->field ? prompt_->field->read(app).state.text : std::string();
  answer_prompt(choice_reply(prompt_->prompt, yes, typed), app);
}

void AskpassPrompts::answer_prompt(desk::askpass::Reply reply, gui::App& app) {
  if (prompt_) {
    OpenPrompt open = std::move(*prompt_);
    prompt_.reset();
    empty_field(open, app);
    // Settled meanwhile (its asker left): nothing is sent or remembered.
    (void)open.prompt.answer(std::move(reply));
  }
  poll(app);
  app.notify(deps_.window);
}

void AskpassPrompts::password_event(const TextFieldEvent& event, gui::App& app) {
  // The answer closes the field whose event this is: it is given once the
  // field has finished telling, and only to the prompt it was typed for.
  auto answer_later = [&](desk::askpass::Reply reply) {
    if (!prompt_) return;
    const std::uint64_t id = prompt_->prompt.id();
    app.foreground().post([back = back_, app = &app, id, reply = std::move(reply)]() mutable {
      back(*app, [&](AskpassPrompts& prompts, gui::App& in) {
        if (prompts.prompt_ && prompts.prompt_->prompt.id() == id) prompts.answer_prompt(std::move(reply), in);
      });
    });
  };
  switch (event.kind) {
    case TextFieldEvent::Submit:
      answer_later(desk::askpass::Reply{desk::askpass::Reply::Secret{event.text}});
      return;
    case TextFieldEvent::Cancel:
      answer_later(desk::askpass::Reply{desk::askpass::Reply::Cancel{}});
      return;
    case TextFieldEvent::Changed:
      if (prompt_ && outside_ascii(event.text) != input_warning_) {
        input_warning_ = !input_warning_;
        app.notify(deps_.window);
      }
      return;
    case TextFieldEvent::SubmitAlt:
      return;
  }
}

void AskpassPrompts::offer_when_connected(const machines::terminal_hub::HostCalls& hub) {
  if (!hub.state().connected()) return;
  const std::uint64_t generation = hub.generation();
  if (generation == offered_generation_) return;
  offered_generation_ = generation;
  const auto tool = deps_.programs->cli_path();
  if (!server_ || !tool) return;
  auto registered = server_->register_caller("Korvale's service", "", false, *tool);
  if (!registered) {
    diag::warn("workbench", "could not offer the askpass to the service", {{"error", registered.error()}});
    return;
  }
  host_wire::relay::AskpassOffer offer{.program = ::text::lossy_utf8(registered->program.string()),
                                       .socket = registered->socket,
                                       .token = registered->token,
                                       .caller = registered->caller};
  // The answer is not awaited: a service without askpass offers refuses,
  // and its ssh links then use keys only.
  (void)hub.relay(machines::terminal_hub::RelayCall(machines::terminal_hub::relay_call::OfferAskpass{std::move(offer)}));
}

}  // namespace korvale_desktop::workbench
