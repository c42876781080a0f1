// The canvas surface's side of the prompt composer: it owns the prompt
// field while a composer is open, hands its text and caret to the composer
// port on every change and key, makes the edits the port asks for and
// draws the card (composer_view.h) over the canvas.
#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/composer/composer_overlay.h"
#include "korvale-desktop/canvas/surface/composer/composer_view.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"

namespace korvale_desktop::canvas::surface::composer {

namespace taf = ui_kit::text_area_field;

namespace {

constexpr unsigned kMaxRows = 14;
constexpr unsigned kMinRows = 3;
constexpr float kTextSize = 13;

// Dismiss leaves the switch and shares the final return, which also covers a value outside the
// enum.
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

// Gives words only when the port refuses; success and a missing port both give nullopt, so the
// caller can't tell those two apart by the result.
std::optional<std::string> ComposerOverlay::open(gui::Window& window, gui::App& app) {
  if (!port) return std::nullopt;
  const auto& selection = document_->controller().selection;
  // The whole selection is passed on; picking the agent terminals out of it is the port's part.
  auto opened = port->open({selection.begin(), selection.end()});
  // Returns before the field or the subscription is touched, so a refusal leaves an earlier field
  // in place.
  if (!opened) return opened.error();
  // A composer open before is replaced; its text is not kept.
  auto field = app.create<taf::TextAreaField>(opened->text, kMaxRows, document_->palette(), kTextSize);
  field.update(app, [&](taf::TextAreaField& f, gui::Cx<taf::TextAreaField>&) {
    f.with_min_rows(kMinRows)
        .with_label(fmt::format("Prompt for {}", opened->names))
        .with_placeholder("Write a prompt; type @ to name a note or an agent");
  });
  // The field's events, while the window is there, reach the composer
  // through the surface.
  subscription =
      app.subscribe_raw(field.id(), typeid(taf::TextAreaEvent),
                        [reach = reach, win = &window, alive = window.liveness()](const void* event, gui::App& app) {
                          // win is a raw pointer, so the liveness check must come before it is
                          // dereferenced below.
                          if (alive.expired() || !reach) return;
                          // The cast relies on the typeid given to subscribe_raw above: the two
                          // must name the same type.
                          const auto& e = *static_cast<const taf::TextAreaEvent*>(event);
                          reach([&](ComposerOverlay& c) { return c.event(e, app); }, *win, app);
                        });
  prompt_field = field;
  window.focus(field.read(app).focus_handle);
  return std::nullopt;
}

// Turns one field event into port calls. A returned event tells the surface to show a notice or
// that the composer ended; nullopt asks nothing of it.
std::optional<ComposerEvent> ComposerOverlay::event(const taf::TextAreaEvent& e, gui::App& app) {
  if (!port || !prompt_field) return std::nullopt;
  const auto& field = prompt_field->read(app);
  // Text and caret are copied because the steps below may edit the field or drop it, and they
  // still need the values from the time of the event.
  const std::string text = field.area.text;
  const std::size_t caret = field.area.cursor;
  switch (e.kind) {
    case taf::TextAreaEvent::Submitted:
      return send(text, app);
    case taf::TextAreaEvent::Cancelled:
      // The port stores the draft first, then end() drops the field.
      port->close(true, text);
      return end();
    case taf::TextAreaEvent::ListKey: {
      const ListOutcome outcome = port->list_key(list_key_of(e.nav), text, caret);
      if (outcome.then == ListOutcome::Then::Send) return send(text, app);
      if (outcome.then == ListOutcome::Then::Close) {
        port->close(true, text);
        return end();
      }
      // No completing flag is passed, so edit_field asks the port whether a list is still open
      // after this key.
      edit_field(outcome.edit, app);
      return std::nullopt;
    }
    case taf::TextAreaEvent::Changed:
    case taf::TextAreaEvent::SelectionChanged:
      // The port is told of the change first, and its answer decides whether the field's next
      // completion keys go to the list.
      edit_field(std::nullopt, app, port->edited(text, caret));
      return std::nullopt;
  }
  return std::nullopt;
}

// Sets whether the field hands over its list keys, and makes the edit if there is one. A given
// completing wins; without it, the list counts as open when shown() has offers, and as closed when
// shown() is empty.
void ComposerOverlay::edit_field(const std::optional<FieldEdit>& edit, gui::App& app, std::optional<bool> completing) {
  if (!prompt_field) return;
  bool listing = false;
  if (completing) {
    listing = *completing;
  } else if (auto shown = port->shown()) {
    listing = !shown->offers.empty();
  }
  prompt_field->update(app, [&](taf::TextAreaField& f, gui::Cx<taf::TextAreaField>& fcx) {
    f.set_list_keys(listing);
    // Replaces from start up to the caret: with "hi @an", the caret at 6 and an edit of {3, "@Ann
    // "}, the field then reads "hi @Ann ".
    if (edit) f.replace_before_cursor(edit->start, edit->text, fcx);
    fcx.notify();
  });
}

std::optional<ComposerEvent> ComposerOverlay::send(const std::string& text, gui::App& app) {
  std::optional<std::string> said = port->send(text);
  // Whether the composer closed is read from shown(), not from the notice, because a send may give
  // words in either case.
  if (!port->shown()) return end(std::move(said));
  // Still open: the text stays in the field and its list keys are turned off.
  edit_field(std::nullopt, app, false);
  if (said) return ComposerEvent{.notice = std::move(said)};
  return std::nullopt;
}

// Does not close the port: callers have closed it already or found it closed. The ended flag is
// what makes the surface take the keys back.
ComposerEvent ComposerOverlay::end(std::optional<std::string> notice) {
  subscription = {};
  prompt_field.reset();
  return ComposerEvent{.notice = std::move(notice), .ended = true};
}

std::optional<gui::Element> ComposerOverlay::view() {
  if (!port || !prompt_field) return std::nullopt;
  auto shown = port->shown();
  // The port can close without a field event, so each draw checks that it still has something to
  // show.
  if (!shown) {
    // Closed behind the surface's back: the field goes too.
    subscription = {};
    prompt_field.reset();
    return std::nullopt;
  }
  using Step = std::optional<ComposerEvent>;
  // The handlers run after view() has returned, so each holds its own copy of reach and gets the
  // overlay from it, not through this.
  ComposerClicks clicks{
      .offer =
          [reach = reach](std::size_t i, gui::Window& w, gui::App& app) {
            if (!reach) return;
            reach(
                [&](ComposerOverlay& c) -> Step {
                  // The click belongs to a card drawn earlier; the field may have gone since.
                  if (!c.prompt_field) return std::nullopt;
                  const auto& text_area = c.prompt_field->read(app).area;
                  const std::string text = text_area.text;
                  const std::size_t caret = text_area.cursor;
                  // Passes false because taking an offer ends the list; a later edited() call can
                  // turn the keys on again.
                  c.edit_field(c.port->take_mention(i, text, caret), app, false);
                  return std::nullopt;
                },
                w, app);
          },
      .attachment =
          [reach = reach](std::size_t i, gui::Window& w, gui::App& app) {
            if (!reach) return;
            reach(
                [&](ComposerOverlay& c) -> Step {
                  c.port->remove_attachment(i);
                  return std::nullopt;
                },
                w, app);
          },
      .attach =
          [reach = reach](gui::Window& w, gui::App& app) {
            gui::PathPromptOptions options{.files = true, .directories = false, .multiple = true, .prompt = "Attach"};
            app.platform().prompt_for_paths(options, [reach, win = &w, alive = w.liveness(), app = &app](
                                                         std::optional<std::vector<std::filesystem::path>> paths) {
              // No value means the picker was cancelled.
              if (!paths) return;
              app->foreground().post([reach, win, alive, app, paths = std::move(*paths)] {
                // The window may have closed while the picker was up, so this is checked when the
                // task runs, not when it is posted.
                if (alive.expired() || !reach) return;
                reach(
                    [&](ComposerOverlay& c) -> Step {
                      // Picks that arrive after the composer ended are dropped.
                      if (c.prompt_field) c.port->attach(paths);
                      return std::nullopt;
                    },
                    *win, *app);
              });
            });
          },
  };
  return composer_card(*shown, document_->palette(), gui::view(*prompt_field), std::move(clicks));
}

}  // namespace korvale_desktop::canvas::surface::composer
