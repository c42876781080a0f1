// The canvas surface's side of the prompt composer: it owns the prompt
// field while a composer is open, hands its text and caret to the composer
// port on every change and key, makes the edits the port asks for and
// draws the card (composer_view.h) over the canvas.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/composer/composer_view.h"
#include "korvale-desktop/canvas/surface/internal/composer/composer_overlay.h"
#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface::composer {

namespace taf = ui_kit::text_area_field;

namespace {

constexpr unsigned kMaxRows = 14;
constexpr unsigned kMinRows = 3;
constexpr float kTextSize = 13;

// Dismiss leaves the switch for the last return, so a value outside the four cases also counts as
// a dismissal.
ListKey list_key_of(taf::ListNav nav) {
  switch (nav) {
    case taf::ListNav::Up:
      return ListKey::Previous;
    case taf::ListNav::Down:
      return ListKey::Next;
    case taf::ListNav::Accept:
      return ListKey::Accept;
    case taf::ListNav::Dismiss:
      break;
  }
  return ListKey::Dismiss;
}

}  // namespace

// The port opens first, since the field's starting text and its label come from the answer. If the
// port refuses, its error becomes the surface's notice and a field already open stays as it was.
void ComposerOverlay::open(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!port) return;
  const auto& selection = s.document()->controller().selection;
  auto opened = port->open({selection.begin(), selection.end()});
  if (!opened) {
    s.notice = opened.error();
    cx.notify();
    return;
  }
  // A composer open before is replaced; its text is not kept.
  auto field = cx.create<taf::TextAreaField>(opened->text, kMaxRows, s.document()->palette(), kTextSize);
  field.update(cx.app(), [&](taf::TextAreaField& f, gui::Cx<taf::TextAreaField>&) {
    f.with_min_rows(kMinRows)
        .with_label(fmt::format("Prompt for {}", opened->names))
        .with_placeholder("Write a prompt; type @ to name a note or an agent");
  });
  subscription = gui::subscribe_in(
      cx, window, field, [](CanvasSurface& s, const taf::TextAreaEvent& e, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
        s.composer().event(s, e, w, cx);
      });
  prompt_field = field;
  window.focus(field.read(cx.app()).focus_handle);
  cx.notify();
}

void ComposerOverlay::event(CanvasSurface& s, const taf::TextAreaEvent& e, gui::Window& window,
                            gui::Cx<CanvasSurface>& cx) {
  if (!port || !prompt_field) return;
  const auto& field = prompt_field->read(cx.app());
  // Text and caret are copied before anything acts on them: the branches below may edit the field
  // or, through end(), drop it, while the text is still being passed along by reference.
  const std::string text = field.area.text;
  const std::size_t caret = field.area.cursor;
  switch (e.kind) {
    case taf::TextAreaEvent::Submitted:
      send(s, text, window, cx);
      return;
    case taf::TextAreaEvent::Cancelled:
      // The port is given the text as it closes, before end() lets go of the field.
      port->close(true, text);
      end(s, window, cx);
      return;
    case taf::TextAreaEvent::ListKey: {
      // The port decides what a list key does: send the prompt, close the composer, or change the
      // text, where the edit may be empty.
      const ListOutcome outcome = port->list_key(list_key_of(e.nav), text, caret);
      if (outcome.then == ListOutcome::Then::Send) return send(s, text, window, cx);
      if (outcome.then == ListOutcome::Then::Close) {
        port->close(true, text);
        return end(s, window, cx);
      }
      edit_field(s, outcome.edit, cx);
      return;
    }
    case taf::TextAreaEvent::Changed:
    case taf::TextAreaEvent::SelectionChanged:
      // A moved caret is reported like a change of text, and the port's answer says whether the
      // field should now pass its list keys on.
      edit_field(s, std::nullopt, cx, port->edited(text, caret));
      return;
  }
}

// Applies an optional edit and sets whether the field's keys work the list of offers. A caller
// that already knows passes completing; otherwise the port is asked, and the keys go to the list
// only if it shows at least one offer.
void ComposerOverlay::edit_field(CanvasSurface&, const std::optional<FieldEdit>& edit, gui::Cx<CanvasSurface>& cx,
                                 std::optional<bool> completing) {
  if (!prompt_field) return;
  bool listing = false;
  if (completing) {
    listing = *completing;
  } else if (auto shown = port->shown()) {
    listing = !shown->offers.empty();
  }
  prompt_field->update(cx.app(), [&](taf::TextAreaField& f, gui::Cx<taf::TextAreaField>& fcx) {
    f.set_list_keys(listing);
    if (edit) f.replace_before_cursor(edit->start, edit->text, fcx);
    fcx.notify();
  });
  // The field was notified above for its own text; the surface is notified too because it draws
  // the card around it.
  cx.notify();
}

void ComposerOverlay::send(CanvasSurface& s, const std::string& text, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (auto said = port->send(text)) s.notice = *said;
  // Whether the composer ends depends on the port still showing it, not on the message: a send
  // that leaves it open keeps the field and its text, with the list keys off.
  if (!port->shown()) return end(s, window, cx);
  edit_field(s, std::nullopt, cx, false);
}

void ComposerOverlay::end(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // The listener goes before the field, so nothing from the field on its way out reaches event().
  subscription = {};
  prompt_field.reset();
  window.focus(s.canvas_focus);
  s.apply({}, cx);
}

std::optional<gui::Element> ComposerOverlay::view(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  if (!port || !prompt_field) return std::nullopt;
  auto shown = port->shown();
  if (!shown) {
    // Closed behind the surface's back: the field goes too.
    subscription = {};
    prompt_field.reset();
    return std::nullopt;
  }
  using S = CanvasSurface;
  using X = gui::Cx<CanvasSurface>;
  // The handlers hold the surface weakly, so neither a drawn card nor an open file dialog keeps it
  // alive.
  auto weak = cx.weak();
  ComposerClicks clicks{
      .offer =
          [weak](std::size_t i, gui::Window&, gui::App& app) {
            weak.update(app, [&](S& s, X& cx) {
              if (!s.composer().prompt_field) return;
              const auto& text_area = s.composer().prompt_field->read(cx.app()).area;
              const std::string text = text_area.text;
              const std::size_t caret = text_area.cursor;
              // Taking an offer completes the mention, so the list keys are switched off without
              // asking the port.
              s.composer().edit_field(s, s.composer().port->take_mention(i, text, caret), cx, false);
            });
          },
      .attachment =
          [weak](std::size_t i, gui::Window&, gui::App& app) {
            weak.update(app, [&](S& s, X& cx) {
              s.composer().port->remove_attachment(i);
              cx.notify();
            });
          },
      .attach =
          [weak](gui::Window&, gui::App& app) {
            gui::PathPromptOptions options{.files = true, .directories = false, .multiple = true, .prompt = "Attach"};
            app.platform().prompt_for_paths(
                options, [weak, app = &app](std::optional<std::vector<std::filesystem::path>> paths) {
                  // A dialog closed without a choice gives no paths, and the attachments stay as
                  // they are.
                  if (!paths) return;
                  // The answer is posted to the foreground queue, so the surface is updated from
                  // there and not from inside the platform's callback.
                  app->foreground().post([weak, app, paths = std::move(*paths)] {
                    weak.update(*app, [&](S& s, X& cx) {
                      // The composer may have closed while the dialog was open; the chosen paths
                      // are then dropped.
                      if (!s.composer().prompt_field) return;
                      s.composer().port->attach(paths);
                      cx.notify();
                    });
                  });
                });
          },
  };
  return composer_card(*shown, s.document()->palette(), gui::view(*prompt_field), std::move(clicks));
}

}  // namespace korvale_desktop::canvas::surface::composer
