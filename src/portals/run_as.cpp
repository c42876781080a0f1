// The one way a portal operation reaches a page, for agents and the user
// alike: the shown tab, within it the newest popup window, opened first
// when it is not.
#include <fmt/core.h>

#include <thread>

#include "portals/hub_state.h"

namespace portals {

namespace {

using Op = bridge_wire::portal::PortalOp;

// The element an agent's pointer action is about, for the agent cursor.
std::optional<bridge_wire::portal::PortalSelector> cursor_target(const Op& op) {
  if (const auto* o = op.get_if<Op::Click>()) return o->target;
  if (const auto* o = op.get_if<Op::Fill>()) return o->target;
  if (const auto* o = op.get_if<Op::Clear>()) return o->target;
  if (const auto* o = op.get_if<Op::Hover>()) return o->target;
  if (const auto* o = op.get_if<Op::Focus>()) return o->target;
  if (const auto* o = op.get_if<Op::Select>()) return o->target;
  if (const auto* o = op.get_if<Op::Check>()) return o->target;
  if (const auto* o = op.get_if<Op::Type>()) return o->target;
  return std::nullopt;
}

// Operations that need the page drawn: captures, and pointer and keyboard
// input, which the browser delivers through the painted page.
bool needs_front(const Op& op) {
  return op.get_if<Op::Screenshot>() || op.get_if<Op::Click>() || op.get_if<Op::Fill>() || op.get_if<Op::Type>() ||
         op.get_if<Op::SelectAll>() || op.get_if<Op::Clear>() || op.get_if<Op::Hover>() || op.get_if<Op::Focus>() ||
         op.get_if<Op::Select>() || op.get_if<Op::Check>() || op.get_if<Op::Scroll>() ||
         op.get_if<Op::ScrollIntoView>() || op.get_if<Op::Key>();
}

bool connection_lost(const Outcome& result) { return !result && result.error().connection_lost; }

}  // namespace

Outcome PortalHub::State::run_as(const std::string& key, const std::string& url, const Op& op, bool as_agent) {
  if (!op.supported_on_browser())
    return std::unexpected(PortalError::invalid(fmt::format("{} is not available on a browser portal", op.name())));
  if (const auto* o = op.get_if<Op::TabNew>()) return tab_new(key, url, o->url);
  if (const auto* o = op.get_if<Op::TabSelect>()) return tab_select(key, o->index);
  if (const auto* o = op.get_if<Op::TabClose>()) return tab_close(key, o->index);
  if (op.get_if<Op::Tabs>()) return tab_list(key);

  const std::string target_key = active_key(key);
  const bool is_tab = target_key != primary(target_key);
  // An extra tab never loads the portal's own address.
  const std::string open_at = is_tab ? std::string() : url;

  const Scope scope = scope_of(target_key);
  Slot cell = slot(target_key);
  auto held = lock(cell->mutex);
  if (is_tab && (!cell->live || cell->live->scope != scope)) {
    held.unlock();
    return std::unexpected(tab_gone(target_key));
  }
  // A navigate loads its own address, so the stored one is not loaded first.
  const bool load = !op.get_if<Op::Navigate>();
  if (auto opened = ensure_open(target_key, cell->live, scope, open_at, load); !opened)
    return std::unexpected(opened.error());
  if (!cell->live) return std::unexpected(PortalError::failed("the portal is not open"));
  Live& live = *cell->live;

  follow_popups(target_key, live);
  const size_t windows = live.followed.size() + 1;
  cdp::Page& page = live.shown();

  Outcome result;
  {
    std::unique_lock<std::mutex> front;
    if (needs_front(op)) front = in_front(*this, page);
    if (as_agent) {
      if (const auto selector = cursor_target(op)) {
        // Shown so that the user can watch the agent work; the operation
        // itself reports a missing element.
        if (auto centre = page.centre(target(*selector))) (void)page.show_cursor(centre->x, centre->y);
      }
    }
    result = apply(page, op);
  }
  if (windows >= 2 && result && op.get_if<Op::Info>()) {
    if (auto* text = std::get_if<Reply::Text>(&result->value))
      text->text += fmt::format("\n\nwindows: {} (a popup is open; this is the newest)", windows);
  }
  if (op.get_if<Op::Click>() || op.get_if<Op::Key>()) {
    // Give a window the click or key may have opened time to appear.
    std::this_thread::sleep_for(kAfterInputPause);
    follow_popups(target_key, live);
  }
  if (connection_lost(result)) cell->live.reset();  // the next operation opens it again
  held.unlock();

  if (result) {
    if (const auto* navigated = std::get_if<Reply::Navigated>(&result->value))
      saw(target_key, navigated->url, navigated->title);
  }
  return result;
}

}  // namespace portals
