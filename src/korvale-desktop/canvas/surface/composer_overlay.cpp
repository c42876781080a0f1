// The canvas surface's side of the prompt composer: it owns the prompt
// field while a composer is open, hands its text and caret to the composer
// port on every change and key, makes the edits the port asks for and
// draws the card (composer_view.h) over the canvas.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/composer/composer_view.h"
#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface {

namespace taf = ui_kit::text_area_field;

namespace {

constexpr unsigned kMaxRows = 14;
constexpr unsigned kMinRows = 3;
constexpr float kTextSize = 13;

// Up and Down become Previous and Next in the list; Dismiss, and a value outside the enum, falls
// through to the last return.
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

// Opens a composer for the selection, or puts the port's refusal in the notice. Without a composer
// it does nothing.
void CanvasSurface::open_composer(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!composer_) return;
  const auto& selection = document_->controller().selection;
  auto opened = composer_->open({selection.begin(), selection.end()});
  // A refusal returns before the field is replaced, so one that was already open stays; the notify
  // is what gets the new notice drawn.
  if (!opened) {
    notice = opened.error();
    cx.notify();
    return;
  }
  // A composer open before is replaced; its text is not kept.
  auto field = cx.create<taf::TextAreaField>(opened->text, kMaxRows, document_->palette(), kTextSize);
  field.update(cx.app(), [&](taf::TextAreaField& f, gui::Cx<taf::TextAreaField>&) {
    f.with_min_rows(kMinRows)
        .with_label(fmt::format("Prompt for {}", opened->names))
        .with_placeholder("Write a prompt; type @ to name a note or an agent");
  });
  // Assigning here drops the subscription to an earlier field, so only the new field's events
  // arrive.
  composer_subscription = gui::subscribe_in(
      cx, window, field,
      [](CanvasSurface& s, const taf::TextAreaEvent& e, gui::Window& w, gui::Cx<CanvasSurface>& cx) {
        s.composer_event(e, w, cx);
      });
  composer_field = field;
  // The focus moves only once the field is stored and subscribed, so typing from here on reaches
  // composer_event.
  window.focus(field.read(cx.app()).focus_handle);
  cx.notify();
}

// Every branch works on the text and caret as they were when the event came in, and ends in a
// send, a close or an edit of the field.
void CanvasSurface::composer_event(const taf::TextAreaEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!composer_ || !composer_field) return;
  const auto& field = composer_field->read(cx.app());
  // A copy, not a reference: end_composer destroys the handle and composer_edit changes the field
  // while the text is still in use.
  const std::string text = field.area.text;
  const std::size_t caret = field.area.cursor;
  switch (e.kind) {
    case taf::TextAreaEvent::Submitted:
      composer_send(text, window, cx);
      return;
    case taf::TextAreaEvent::Cancelled:
      // Closing with keep set stores the text as the targets' draft; it has to have the text
      // before the field is dropped.
      composer_->close(true, text);
      end_composer(window, cx);
      return;
    case taf::TextAreaEvent::ListKey: {
      const ListOutcome outcome = composer_->list_key(list_key_of(e.nav), text, caret);
      if (outcome.then == ListOutcome::Then::Send) return composer_send(text, window, cx);
      if (outcome.then == ListOutcome::Then::Close) {
        composer_->close(true, text);
        return end_composer(window, cx);
      }
      // The outcome's edit may be empty, as after a key that only moves the selection; the call
      // still refreshes the list keys and redraws.
      composer_edit(outcome.edit, cx);
      return;
    }
    case taf::TextAreaEvent::Changed:
    case taf::TextAreaEvent::SelectionChanged:
      // edited() runs before composer_edit and gives the completing flag, so the offers need not
      // be looked up again.
      composer_edit(std::nullopt, cx, composer_->edited(text, caret));
      return;
  }
}

// With completing given, that value decides the list keys; otherwise a list counts as open while
// shown() has offers.
void CanvasSurface::composer_edit(const std::optional<FieldEdit>& edit, gui::Cx<CanvasSurface>& cx,
                                  std::optional<bool> completing) {
  if (!composer_field) return;
  bool listing = false;
  if (completing) {
    listing = *completing;
  } else if (auto shown = composer_->shown()) {
    listing = !shown->offers.empty();
  }
  composer_field->update(cx.app(), [&](taf::TextAreaField& f, gui::Cx<taf::TextAreaField>& fcx) {
    f.set_list_keys(listing);
    // The edit covers start up to the caret: for "ask @re" with the caret at 7, a start of 4
    // replaces "@re" and leaves "ask " alone.
    if (edit) f.replace_before_cursor(edit->start, edit->text, fcx);
    fcx.notify();
  });
  // The field was notified above; this redraws the surface, whose card shows the offers and the
  // selected row.
  cx.notify();
}

void CanvasSurface::composer_send(const std::string& text, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // An earlier notice is overwritten only when the send gives words.
  if (auto said = composer_->send(text)) notice = *said;
  // shown() tells whether the send closed the composer. If it did not, the field keeps its text
  // and only its list keys are switched off.
  if (!composer_->shown()) return end_composer(window, cx);
  composer_edit(std::nullopt, cx, false);
}

// Cleans up the surface's side only; the composer must be closed before this is called.
void CanvasSurface::end_composer(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  composer_subscription = {};
  composer_field.reset();
  // The field that held the focus is gone, so the canvas takes it and its keys work again.
  window.focus(canvas_focus);
  apply({}, cx);
}

// Gives the card for this draw, or nothing when no composer is open; it also drops a field whose
// composer has closed.
std::optional<gui::Element> CanvasSurface::composer_overlay(gui::Cx<CanvasSurface>& cx) {
  if (!composer_ || !composer_field) return std::nullopt;
  auto shown = composer_->shown();
  if (!shown) {
    // Closed behind the surface's back: the field goes too.
    composer_subscription = {};
    composer_field.reset();
    return std::nullopt;
  }
  using S = CanvasSurface;
  using X = gui::Cx<CanvasSurface>;
  // The handlers hold the surface weakly, so neither a drawn card nor an open file picker keeps it
  // alive.
  auto weak = cx.weak();
  ComposerClicks clicks{
      .offer =
          [weak](std::size_t i, gui::Window&, gui::App& app) {
            weak.update(app, [&](S& s, X& cx) {
              // The composer may have ended between the draw and the click, and then there is no
              // text to put the mention in.
              if (!s.composer_field) return;
              const auto& area = s.composer_field->read(cx.app()).area;
              const std::string text = area.text;
              const std::size_t caret = area.cursor;
              // The text and caret go along so the port can work out which part the mention
              // replaces; false closes the list for the field.
              s.composer_edit(s.composer_->take_mention(i, text, caret), cx, false);
            });
          },
      .attachment =
          [weak](std::size_t i, gui::Window&, gui::App& app) {
            weak.update(app, [&](S& s, X& cx) {
              s.composer_->remove_attachment(i);
              cx.notify();
            });
          },
      .attach =
          [weak](gui::Window&, gui::App& app) {
            gui::PathPromptOptions options{.files = true, .directories = false, .multiple = true, .prompt = "Attach"};
            app.platform().prompt_for_paths(
                options, [weak, app = &app](std::optional<std::vector<std::filesystem::path>> paths) {
                  if (!paths) return;
                  // The paths are moved into a foreground task, and the surface is touched only
                  // when that task runs.
                  app->foreground().post([weak, app, paths = std::move(*paths)] {
                    weak.update(*app, [&](S& s, X& cx) {
                      // The picker can outlast the composer; picks that come after it ended are
                      // let go.
                      if (!s.composer_field) return;
                      s.composer_->attach(paths);
                      cx.notify();
                    });
                  });
                });
          },
  };
  return composer_card(*shown, document_->palette(), gui::view(*composer_field), std::move(clicks));
}

}  // namespace korvale_desktop::canvas::surface
