// The application: entities (views and models) with handles, their events,
// observers and subscriptions, the executors, key bindings and windows.
#pragma once

#include <any>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/gui/action.h"
#include "platform/gui/error.h"
#include "platform/gui/executor.h"
#include "platform/gui/focus.h"
#include "platform/gui/keymap.h"
#include "platform/gui/platform.h"
#include "platform/gui/text_system.h"

namespace gui {

class App;
class Window;
class AnyView;
template <typename T>
class Cx;

using EntityId = uint64_t;

namespace detail {

struct EntityCellBase {
  EntityId id = 0;
  bool leased = false;
  std::weak_ptr<std::function<void(EntityId)>> on_drop;
  virtual ~EntityCellBase() {
    if (auto f = on_drop.lock()) (*f)(id);
  }
};

template <typename T>
struct EntityCell : EntityCellBase {
  std::optional<T> value;
  ~EntityCell() override { value.reset(); }
};

}  // namespace detail

template <typename T>
class WeakHandle;

// A strong handle: the entity lives while any strong handle does.
template <typename T>
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::shared_ptr<detail::EntityCell<T>> cell) : cell_(std::move(cell)) {}
  EntityId id() const { return cell_ ? cell_->id : 0; }
  explicit operator bool() const { return cell_ && cell_->value; }
  const T& read(const App&) const { return *cell_->value; }
  template <typename Fn>
  decltype(auto) update(App& app, Fn&& fn) const;
  WeakHandle<T> downgrade() const;
  const std::shared_ptr<detail::EntityCell<T>>& cell() const { return cell_; }
  friend bool operator==(const Handle& a, const Handle& b) { return a.cell_ == b.cell_; }

 private:
  std::shared_ptr<detail::EntityCell<T>> cell_;
};

template <typename T>
class WeakHandle {
 public:
  WeakHandle() = default;
  WeakHandle(std::weak_ptr<detail::EntityCell<T>> cell, EntityId id) : cell_(std::move(cell)), id_(id) {}
  EntityId id() const { return id_; }
  std::optional<Handle<T>> upgrade() const {
    auto c = cell_.lock();
    if (!c || !c->value) return std::nullopt;
    return Handle<T>(std::move(c));
  }
  // Runs fn on the entity if it still exists; returns whether it did.
  template <typename Fn>
  bool update(App& app, Fn&& fn) const;

 private:
  std::weak_ptr<detail::EntityCell<T>> cell_;
  EntityId id_ = 0;
};

// Ends a subscription or observation when dropped.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> drop) : drop_(std::move(drop)) {}
  Subscription(Subscription&& o) noexcept : drop_(std::move(o.drop_)) { o.drop_ = nullptr; }
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      end();
      drop_ = std::move(o.drop_);
      o.drop_ = nullptr;
    }
    return *this;
  }
  ~Subscription() { end(); }
  void detach() { drop_ = nullptr; }
  void end() {
    if (drop_) {
      auto d = std::move(drop_);
      drop_ = nullptr;
      d();
    }
  }

 private:
  std::function<void()> drop_;
};

// Marks an entity type as emitting events of type E.
template <typename E>
struct Emits {
  using Event = E;
};

class App {
 public:
  App(Platform& platform, bool deterministic_background = false);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Creates an entity; T's constructor takes (Cx<T>&, args...).
  template <typename T, typename... Args>
  Handle<T> create(Args&&... args);

  // Leases the entity for fn(T&, Cx<T>&); effects run after the outermost
  // update returns.
  template <typename T, typename Fn>
  decltype(auto) update(const Handle<T>& h, Fn&& fn);

  // Runs fn with effects batched, then flushes them.
  template <typename Fn>
  decltype(auto) batch(Fn&& fn) {
    ++update_depth_;
    struct Done {
      App& app;
      ~Done() {
        if (--app.update_depth_ == 0) app.flush_effects();
      }
    } done{*this};
    return fn();
  }

  // Effects, queued and flushed in order after the outermost update.
  void notify(EntityId id);
  void defer(std::function<void(App&)> fn);
  void emit_event(EntityId emitter, std::type_index type, std::shared_ptr<const void> event);
  Subscription subscribe_raw(EntityId emitter, std::type_index type, std::function<void(const void*, App&)> fn);
  Subscription observe_raw(EntityId id, std::function<void(App&)> fn);
  void flush_effects();

  FocusHandle focus_handle() { return FocusHandle(next_focus_id_++); }

  // Key bindings, in one call; they reach open windows at their next key.
  std::expected<void, Error> bind_keys(const std::vector<KeyBinding>& bindings) { return keymap_.add(bindings); }
  const Keymap& keymap() const { return keymap_; }
  // Handlers of actions that no element handled.
  template <typename A, typename Fn>
  void on_action(Fn fn) {
    global_actions_[typeid(A)] = [fn](const Action& a, App& app) { fn(static_cast<const A&>(a), app); };
  }
  bool dispatch_global_action(const Action& action);

  Window& open_window(const WindowOptions& options, std::function<AnyView(Window&, App&)> build_root);
  // The same, or why the platform refused the window (build_root is then
  // not called).
  std::expected<Window*, Error> try_open_window(const WindowOptions& options,
                                                std::function<AnyView(Window&, App&)> build_root);
  std::vector<Window*> windows();
  void close_window(Window& window);

  // The event loop of the platform: returns when quit() is called.
  void run();
  void quit() { platform_.quit(); }
  // One turn of the loop: runs due work, flushes effects, draws what changed.
  void tick();
  std::optional<TimePoint> next_deadline() const;

  ForegroundExecutor& foreground() { return foreground_; }
  BackgroundExecutor& background() { return *background_; }
  Platform& platform() { return platform_; }
  TextSystem& text_system() { return *text_; }
  const Clock& clock() const { return platform_.clock(); }

  // Starts a background job; its result comes back through Task::then.
  template <typename Fn>
  auto spawn_background(Fn fn) -> Task<std::invoke_result_t<Fn>>;
  // Runs fn on the UI thread after a delay, unless the task is dropped.
  Task<void> spawn_after(Duration delay, std::function<void(App&)> fn);

  void write_clipboard(const ClipboardItem& item) { platform_.write_clipboard(item); }
  std::optional<ClipboardItem> read_clipboard() { return platform_.read_clipboard(); }
  // Opens a web address or file in the user's browser; `done` runs after
  // the current update with why the browser did not open it (none: it did).
  void open_url(const std::string& url, std::function<void(App&, std::optional<std::string> failure)> done = {});

  bool reduced_motion() const { return reduced_motion_; }
  void set_reduced_motion(bool on);

  // Asset source for SVG paths: returns borrowed bytes or nothing.
  using AssetSource = std::function<std::optional<std::span<const std::byte>>(std::string_view path)>;
  void set_assets(AssetSource source) { assets_ = std::move(source); }
  std::optional<std::span<const std::byte>> load_asset(std::string_view path) const {
    if (!assets_) return std::nullopt;
    return assets_(path);
  }

  void refresh_windows();  // every window draws again

 private:
  struct Listener {
    std::type_index type;
    std::function<void(const void*, App&)> fn;
    bool alive = true;
  };
  struct Observer {
    std::function<void(App&)> fn;
    bool alive = true;
  };

  void forget_entity(EntityId id);

  Platform& platform_;
  ForegroundExecutor foreground_;
  std::unique_ptr<BackgroundExecutor> background_;
  std::unique_ptr<TextSystem> text_;
  Keymap keymap_;
  std::map<std::type_index, std::function<void(const Action&, App&)>> global_actions_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<Window>> closed_windows_;
  EntityId next_entity_ = 1;
  FocusId next_focus_id_ = 1;
  int update_depth_ = 0;
  bool flushing_ = false;
  std::vector<std::function<void()>> effects_;
  std::unordered_map<EntityId, std::vector<std::shared_ptr<Listener>>> listeners_;
  std::unordered_map<EntityId, std::vector<std::shared_ptr<Observer>>> observers_;
  std::shared_ptr<std::function<void(EntityId)>> on_entity_drop_;
  std::vector<EntityId> dropped_;
  bool reduced_motion_ = false;
  AssetSource assets_;

  template <typename T>
  friend class Cx;
};

// What an entity's code gets while it runs: its own handle, and effects.
template <typename T>
class Cx {
 public:
  Cx(App& app, WeakHandle<T> self) : app_(app), self_(std::move(self)) {}
  App& app() { return app_; }
  operator App&() { return app_; }
  WeakHandle<T> weak() const { return self_; }
  EntityId entity_id() const { return self_.id(); }

  void notify() { app_.notify(self_.id()); }
  template <typename E>
  void emit(E event) {
    app_.emit_event(self_.id(), typeid(E), std::make_shared<const E>(std::move(event)));
  }
  // Runs fn on this entity after the current update cycle.
  template <typename Fn>
  void defer(Fn fn) {
    app_.defer([weak = self_, fn = std::move(fn)](App& app) mutable {
      weak.update(app, [&](T& t, Cx<T>& cx) { fn(t, cx); });
    });
  }
  template <typename U, typename... Args>
  Handle<U> create(Args&&... args) {
    return app_.create<U>(std::forward<Args>(args)...);
  }
  FocusHandle focus_handle() { return app_.focus_handle(); }

  // fn(T&, const Event&, Cx<T>&) for each event the emitter sends, while
  // both exist and the subscription is kept.
  template <typename Emitter, typename Fn>
  Subscription subscribe(const Handle<Emitter>& emitter, Fn fn) {
    using E = typename Emitter::Event;
    return app_.subscribe_raw(emitter.id(), typeid(E), [weak = self_, fn = std::move(fn)](const void* ev, App& app) {
      weak.update(app, [&](T& t, Cx<T>& cx) { fn(t, *static_cast<const E*>(ev), cx); });
    });
  }
  // fn(T&, Cx<T>&) whenever the observed entity notifies.
  template <typename U, typename Fn>
  Subscription observe(const Handle<U>& other, Fn fn) {
    return app_.observe_raw(other.id(), [weak = self_, fn = std::move(fn)](App& app) {
      weak.update(app, [&](T& t, Cx<T>& cx) { fn(t, cx); });
    });
  }
  // Turns fn(T&, const E&, Window&, Cx<T>&) into an element listener that
  // reaches this entity if it still exists.
  template <typename Fn>
  auto listener(Fn fn) {
    return [weak = self_, fn = std::move(fn)](const auto& event, Window& window, App& app) {
      weak.update(app, [&](T& t, Cx<T>& cx) { fn(t, event, window, cx); });
    };
  }
  // A timer on the UI thread: fn(T&, Cx<T>&) after the delay, unless the
  // task is dropped first or the entity is gone.
  template <typename Fn>
  Task<void> spawn_after(Duration delay, Fn fn) {
    return app_.spawn_after(delay, [weak = self_, fn = std::move(fn)](App& app) mutable {
      weak.update(app, [&](T& t, Cx<T>& cx) { fn(t, cx); });
    });
  }
  // Background work whose result comes back with .then(cx.weak(), ...).
  template <typename Fn>
  auto spawn_background(Fn fn) {
    return app_.spawn_background(std::move(fn));
  }

 private:
  App& app_;
  WeakHandle<T> self_;
};

template <typename T, typename... Args>
Handle<T> App::create(Args&&... args) {
  auto cell = std::make_shared<detail::EntityCell<T>>();
  cell->id = next_entity_++;
  cell->on_drop = on_entity_drop_;
  Handle<T> handle(cell);
  batch([&] {
    cell->leased = true;
    Cx<T> cx(*this, WeakHandle<T>(cell, cell->id));
    cell->value.emplace(cx, std::forward<Args>(args)...);
    cell->leased = false;
  });
  return handle;
}

template <typename T, typename Fn>
decltype(auto) App::update(const Handle<T>& h, Fn&& fn) {
  auto& cell = h.cell();
  assert(cell && cell->value && "update of an entity that is gone");
  if (cell->leased) {
    // Re-entering an entity that is already being updated is a bug in the
    // caller; fail loudly rather than alias the object.
    std::fprintf(stderr, "gui: entity %llu updated while already leased\n", static_cast<unsigned long long>(cell->id));
    std::abort();
  }
  return batch([&]() -> decltype(auto) {
    cell->leased = true;
    struct Release {
      detail::EntityCellBase& c;
      ~Release() { c.leased = false; }
    } release{*cell};
    Cx<T> cx(*this, h.downgrade());
    return fn(*cell->value, cx);
  });
}

template <typename T>
template <typename Fn>
decltype(auto) Handle<T>::update(App& app, Fn&& fn) const {
  return app.update(*this, std::forward<Fn>(fn));
}

template <typename T>
WeakHandle<T> Handle<T>::downgrade() const {
  return WeakHandle<T>(cell_, id());
}

template <typename T>
template <typename Fn>
bool WeakHandle<T>::update(App& app, Fn&& fn) const {
  auto h = upgrade();
  if (!h) return false;
  app.update(*h, std::forward<Fn>(fn));
  return true;
}

template <typename Fn>
auto App::spawn_background(Fn fn) -> Task<std::invoke_result_t<Fn>> {
  using R = std::invoke_result_t<Fn>;
  using V = typename Task<R>::Value;
  auto state = std::make_shared<detail::TaskState<V>>();
  background_->post([state, fn = std::move(fn)]() mutable {
    if (state->cancelled) return;
    if constexpr (std::is_void_v<R>) {
      fn();
      state->complete(detail::Unit{});
    } else {
      state->complete(fn());
    }
  });
  return Task<R>(state, this);
}

template <typename T>
template <typename Weak, typename Fn>
Task<void> Task<T>::then(Weak weak, Fn fn) && {
  auto next = std::make_shared<detail::TaskState<detail::Unit>>();
  App* app = app_;
  auto src = std::move(state_);
  // The source keeps running; dropping the returned task cancels both.
  std::weak_ptr<detail::TaskState<Value>> weak_src = src;
  next->cancel_hook = [weak_src] {
    if (auto s = weak_src.lock()) s->cancel();
  };
  src->set_continuation([app, next, weak, fn = std::move(fn)](Value v) mutable {
    app->foreground().post([app, next, weak, fn = std::move(fn), v = std::move(v)]() mutable {
      if (next->cancelled) return;
      weak.update(*app, [&](auto& entity, auto& cx) {
        if constexpr (std::is_void_v<T>) {
          fn(entity, cx);
        } else {
          fn(entity, std::move(v), cx);
        }
      });
      next->complete(detail::Unit{});
    });
  });
  return Task<void>(next, app);
}

}  // namespace gui
