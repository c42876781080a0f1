// The workbench's askpass prompts: taking them from the broker one at a
// time, answering them, closing the ones nobody waits for, and lending the
// broker to the local host service whenever the hub connects anew.
#include "korvale-desktop/workbench/askpass_prompts.h"

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/crew/launch/installed.h"
#include "korvale-desktop/workbench/askpass/askpass_offer.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/sys/thread.h"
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

void Workbench::start_askpass() {
  if (askpass_.server) {
    askpass_.server->shared()->set_notify(wake());
    return;
  }
  // A test's workbench, which start-up did not hand a broker.
  auto started = desk::askpass::AskpassServer::start(false, wake());
  if (!started) {
    diag::warn("workbench", "no askpass socket; ssh hosts need keys", {{"error", started.error()}});
    return;
  }
  askpass_.server = std::make_shared<const desk::askpass::AskpassServer>(std::move(*started));
}

void Workbench::poll_askpass(gui::Cx<Workbench>& cx) {
  if (askpass_.prompt) {
    if (askpass_.prompt->prompt.state() != desk::askpass::PromptState::Expired) return;
    OpenPrompt closed = std::move(*askpass_.prompt);
    askpass_.prompt.reset();
    empty_field(closed, cx.app());
    show_notice(vanished_message(closed.prompt));
    cx.notify();
  }
  if (!askpass_.server) return;
  for (;;) {
    auto next = askpass_.server->take_prompt();
    if (!next) return;
    if (next->state() == desk::askpass::PromptState::Expired) continue;  // its asker left while it queued
    OpenPrompt open{std::move(*next), cx.focus_handle(), std::nullopt, {}};
    if (gets_password_field(open.prompt)) {
      auto field = cx.create<TextField>("", kPasswordChars, *palette_, 13.f);
      const std::string label = fmt::format("Password for {}", open.prompt.caller);
      field.update(cx.app(), [&](TextField& f, gui::Cx<TextField>&) {
        f.with_label(label).tab_stop();
        f.masked = true;
      });
      open.field_events = cx.subscribe(field, [](Workbench& wb, const TextFieldEvent& e, gui::Cx<Workbench>& cx) {
        wb.password_event(e, cx);
      });
      open.field = std::move(field);
    }
    askpass_.prompt = std::move(open);
    askpass_.input_warning = false;
    askpass_.focus_prompt = true;
    cx.notify();
    return;
  }
}

void Workbench::answer_choice(bool yes, gui::Cx<Workbench>& cx) {
  if (!askpass_.prompt) return;
  const std::string typed = askpass_.prompt->field ? askpass_.prompt->field->read(cx.app()).state.text : std::string();
  answer_prompt(choice_reply(askpass_.prompt->prompt, yes, typed), cx);
}

void Workbench::answer_prompt(desk::askpass::Reply reply, gui::Cx<Workbench>& cx) {
  if (askpass_.prompt) {
    OpenPrompt open = std::move(*askpass_.prompt);
    askpass_.prompt.reset();
    empty_field(open, cx.app());
    // Settled meanwhile (its asker left): nothing is sent or remembered.
    (void)open.prompt.answer(std::move(reply));
  }
  poll_askpass(cx);
  cx.notify();
}

void Workbench::password_event(const TextFieldEvent& event, gui::Cx<Workbench>& cx) {
  // The answer closes the field whose event this is: it is given once the
  // field has finished telling, and only to the prompt it was typed for.
  auto answer_later = [&](desk::askpass::Reply reply) {
    if (!askpass_.prompt) return;
    const std::uint64_t id = askpass_.prompt->prompt.id();
    cx.app().foreground().post([weak = self_, app = app_, id, reply = std::move(reply)]() mutable {
      weak.update(*app, [&](Workbench& wb, gui::Cx<Workbench>& cx) {
        if (wb.askpass_.prompt && wb.askpass_.prompt->prompt.id() == id) wb.answer_prompt(std::move(reply), cx);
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
      if (askpass_.prompt && outside_ascii(event.text) != askpass_.input_warning) {
        askpass_.input_warning = !askpass_.input_warning;
        cx.notify();
      }
      return;
    case TextFieldEvent::SubmitAlt:
      return;
  }
}

void Workbench::offer_askpass_when_connected() {
  if (!hub_.state().connected()) return;
  const std::uint64_t generation = hub_.handle()->generation.load();
  if (generation == askpass_.offered_generation) return;
  askpass_.offered_generation = generation;
  const auto tool = programs_->cli_path();
  if (!askpass_.server || !tool) return;
  auto registered = askpass_.server->register_caller("Korvale's service", "", false, *tool);
  if (!registered) {
    diag::warn("workbench", "could not offer the askpass to the service", {{"error", registered.error()}});
    return;
  }
  host_wire::relay::AskpassOffer offer{.program = ::text::lossy_utf8(registered->program.string()),
                                       .socket = registered->socket,
                                       .token = registered->token,
                                       .caller = registered->caller};
  // The leases of the canvases that relay are claimed first, so that the
  // service takes the offer as theirs.
  std::vector<machines::terminal_hub::HubPort> ports;
  for (const auto& [ref, relay] : background_relays_) {
    if (auto port = relay.lease_port()) ports.push_back(std::move(*port));
  }
  if (view_) {
    if (auto port = view_->relay_lease_port()) ports.push_back(std::move(*port));
  }
  const bool started = sys::spawn_detached(
      "korvale-askpass-offer", [ports = std::move(ports), offer = std::move(offer), hub = hub_]() mutable {
        offer_askpass(ports, std::move(offer), hub);
      });
  if (!started) {
    diag::warn("workbench", "could not offer the askpass to the service",
               {{"error", std::string("the system refused another thread")}});
  }
}

}  // namespace korvale_desktop::workbench
