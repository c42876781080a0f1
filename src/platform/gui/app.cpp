/*
 * Drives the interface in turns: due work runs, the effects it queued are flushed, then windows
 * that need it are drawn. notify, emit_event and defer just append to effects_, and the queue is
 * worked off when the outermost batch ends, so handlers run after the update that caused them.
 * Teardown is put off in the same way: a closed window is destroyed at the next tick, and the
 * listeners of a dropped entity go at the end of a flush. Window state and timers together tell
 * the platform's loop when the next turn is due.
 */
#include "platform/gui/app.h"

#include <algorithm>
#include <utility>

#include "platform/gui/element.h"
#include "platform/gui/window.h"

namespace gui {

App::App(Platform& platform, bool deterministic_background)
    : platform_(platform),
      foreground_(platform.clock()),
      background_(std::make_unique<BackgroundExecutor>(deterministic_background)),
      text_(std::make_unique<TextSystem>()) {
  foreground_.set_waker([p = &platform_] { p->wake(); });
  // An entity can die in the middle of a handler, so its id is only noted here; the listener maps
  // are changed after the queue has run.
  on_entity_drop_ = std::make_shared<std::function<void(EntityId)>>([this](EntityId id) { dropped_.push_back(id); });
  reduced_motion_ = platform.reduced_motion_default();
}

App::~App() {
  // Windows hold views; drop them (and their handles) before the maps the
  // entities report to.
  windows_.clear();
  closed_windows_.clear();
  // Cells hold this callback weakly, so an entity that outlives the app finds nothing to call.
  on_entity_drop_.reset();
  foreground_.set_waker(nullptr);
}

// Refreshes all windows, whether or not they show the entity. Observers are looked up when the
// effect runs, so one added after this call but before the flush is called too.
void App::notify(EntityId id) {
  effects_.push_back([this, id] {
    for (auto& w : windows_) w->refresh();
    auto it = observers_.find(id);
    if (it == observers_.end()) return;
    auto list = it->second;  // observers may subscribe more
    for (auto& o : list) {
      if (o->alive) o->fn(*this);
    }
  });
}

void App::open_url(const std::string& url, std::function<void(App&, std::optional<std::string>)> done) {
  platform_.open_url(url, [this, done = std::move(done)](std::optional<std::string> failure) {
    if (!done) return;
    // Queued rather than called, so that done stays out of a running update even if the platform
    // answers before open_url returns.
    defer([done, failure = std::move(failure)](App& app) { done(app, failure); });
    // Said at once when it comes outside an update (the loop's completions).
    if (update_depth_ == 0) flush_effects();
  });
}

void App::defer(std::function<void(App&)> fn) {
  effects_.push_back([this, fn = std::move(fn)] { fn(*this); });
}

void App::emit_event(EntityId emitter, std::type_index type, std::shared_ptr<const void> event) {
  effects_.push_back([this, emitter, type, event = std::move(event)] {
    auto it = listeners_.find(emitter);
    if (it == listeners_.end()) return;
    // A copy, because a handler may subscribe to the same emitter and grow the list. The alive
    // flag is read just before each call, so a subscription ended by an earlier handler is
    // skipped.
    auto list = it->second;
    for (auto& l : list) {
      if (l->alive && l->type == type) l->fn(event.get(), *this);
    }
  });
}

Subscription App::subscribe_raw(EntityId emitter, std::type_index type, std::function<void(const void*, App&)> fn) {
  auto l = std::make_shared<Listener>(Listener{type, std::move(fn), true});
  listeners_[emitter].push_back(l);
  std::weak_ptr<Listener> weak = l;
  return Subscription([weak] {
    // Ending a subscription only clears the flag; the entry is erased after a flush. The weak
    // pointer lets the Subscription outlive the listener.
    if (auto s = weak.lock()) s->alive = false;
  });
}

Subscription App::observe_raw(EntityId id, std::function<void(App&)> fn) {
  auto o = std::make_shared<Observer>(Observer{std::move(fn), true});
  observers_[id].push_back(o);
  std::weak_ptr<Observer> weak = o;
  return Subscription([weak] {
    if (auto s = weak.lock()) s->alive = false;
  });
}

void App::flush_effects() {
  if (flushing_) return;
  flushing_ = true;
  // Keeps the depth above zero, so a batch inside an effect does not flush when it ends; what it
  // queued is reached by the loop below.
  ++update_depth_;
  // Effects may queue more effects; run until quiet.
  for (size_t i = 0; i < effects_.size(); ++i) {
    // Moved out before the call, since an effect that queues another may reallocate the vector
    // under it.
    auto fn = std::move(effects_[i]);
    fn();
  }
  effects_.clear();
  --update_depth_;
  flushing_ = false;
  // The ids are taken out first: freeing a listener may drop further entities, whose ids then wait
  // in dropped_ for a later flush.
  for (EntityId id : std::exchange(dropped_, {})) forget_entity(id);
  for (auto& [id, list] : listeners_) {
    std::erase_if(list, [](auto& l) { return !l->alive; });
  }
  for (auto& [id, list] : observers_) {
    std::erase_if(list, [](auto& o) { return !o->alive; });
  }
}

void App::forget_entity(EntityId id) {
  listeners_.erase(id);
  observers_.erase(id);
}

bool App::dispatch_global_action(const Action& action) {
  auto it = global_actions_.find(action.type());
  if (it == global_actions_.end()) return false;
  batch([&] { it->second(action, *this); });
  return true;
}

Window& App::open_window(const WindowOptions& options, std::function<AnyView(Window&, App&)> build_root) {
  auto pw = platform_.open_window(options);
  Window* w = nullptr;
  // The batch makes effects queued by the window's construction wait until the window is in
  // windows_, where a refresh can reach it.
  batch([&] {
    windows_.push_back(std::make_unique<Window>(*this, std::move(pw), std::move(build_root)));
    w = windows_.back().get();
  });
  w->platform_window().on_closed = [this, w] { close_window(*w); };
  return *w;
}

std::expected<Window*, Error> App::try_open_window(const WindowOptions& options,
                                                   std::function<AnyView(Window&, App&)> build_root) {
  auto pw = platform_.open_window(options);
  if (!pw) return std::unexpected(Error::refused(platform_.window_error()));
  Window* w = nullptr;
  batch([&] {
    windows_.push_back(std::make_unique<Window>(*this, std::move(pw), std::move(build_root)));
    w = windows_.back().get();
  });
  w->platform_window().on_closed = [this, w] { close_window(*w); };
  return w;
}

std::vector<Window*> App::windows() {
  std::vector<Window*> out;
  for (auto& w : windows_) out.push_back(w.get());
  return out;
}

void App::close_window(Window& window) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& w) { return w.get() == &window; });
  // A window already closed is no longer listed, so closing it again does nothing.
  if (it == windows_.end()) return;
  // Destroyed at the next turn: the caller may be inside the window.
  closed_windows_.push_back(std::move(*it));
  windows_.erase(it);
  // Cleared before close(), so that closing the platform window cannot call back into
  // close_window.
  closed_windows_.back()->platform_window().on_closed = nullptr;
  closed_windows_.back()->platform_window().close();
  closed_windows_.back()->notify_closed();
  if (windows_.empty()) platform_.quit();
}

void App::tick() {
  closed_windows_.clear();
  batch([&] {
    foreground_.run_ready();
    if (background_->deterministic()) background_->drain();
  });
  bool drew = false;
  // Goes by index and reads the size afresh, because effects flushed after a draw may open or
  // close windows.
  for (size_t i = 0; i < windows_.size(); ++i) {
    Window* w = windows_[i].get();
    if (w->needs_draw()) {
      batch([&] { w->draw(); });
      drew = true;
    }
  }
  if (drew) text_->finish_frame();
}

std::optional<TimePoint> App::next_deadline() const {
  TimePoint now = platform_.clock().now();
  bool animating = false;
  for (auto& w : windows_) {
    if (w->dirty()) return now;
    animating |= w->animating();
  }
  if (foreground_.has_ready()) return now;
  auto next = foreground_.next_deadline();
  // An animation caps the wait but never lengthens it. With now at 100 ms, a timer due at 110
  // stays the deadline, while one due at 130 gives way to the frame at 116.
  if (animating) {
    // About sixty frames a second while something moves.
    TimePoint frame = now + std::chrono::milliseconds(16);
    if (!next || frame < *next) next = frame;
  }
  return next;
}

void App::run() {
  platform_.run([this] { tick(); }, [this] { return next_deadline(); });
}

Task<void> App::spawn_after(Duration delay, std::function<void(App&)> fn) {
  auto state = std::make_shared<detail::TaskState<detail::Unit>>();
  // The timer keeps the state: a detached task still runs. Dropping the
  // handle cancels, which removes the timer.
  uint64_t timer = foreground_.post_after(delay, [this, s = state, fn = std::move(fn)] {
    if (s->cancelled) return;
    batch([&] { fn(*this); });
    s->complete(detail::Unit{});
  });
  // The hook holds the timer's id and not the state, so the state does not keep itself alive
  // through its own hook.
  state->cancel_hook = [this, timer] { foreground_.cancel(timer); };
  return Task<void>(state, this);
}

void App::set_reduced_motion(bool on) {
  reduced_motion_ = on;
  refresh_windows();
}

void App::refresh_windows() {
  for (auto& w : windows_) w->refresh();
}

}  // namespace gui
