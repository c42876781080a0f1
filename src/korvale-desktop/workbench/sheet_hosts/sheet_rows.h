#pragma once

// The sheet host's machinery: its state, the row every sheet has in the
// table, and the helpers the rows are written with. Only the sheet host's
// own files include it.
#include <any>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <typeinfo>
#include <vector>

#include "korvale-desktop/workbench/sheet_hosts/sheet_host.h"
#include "platform/gui/window.h"

namespace korvale_desktop::statistics::sheet {
struct WorkerCell;
}

namespace korvale_desktop::workbench::sheet_hosts {

struct SheetHost::State {
  gui::App& app;
  gui::Window& window;
  std::weak_ptr<const int> window_alive;
  SheetDeps deps;
  // The statistics worker's cell as the statistics sheet reads it: it
  // outlasts the sheets.
  std::unique_ptr<statistics::sheet::WorkerCell> stats_cell;
  std::weak_ptr<State> self;
  // A sheet's gui::Handle and its view, empty until it is made.
  std::array<std::any, kSheetCount> handles;
  std::array<gui::AnyView, kSheetCount> views;
  // What the sheets made emit, heard as long as the host lasts.
  std::vector<gui::Subscription> events;
  // The requests of the canvas surface on show.
  std::vector<gui::Subscription> requests;

  State(gui::App& a, gui::Window& w, SheetDeps d);
  ~State();
};

// When a row's sheet is made.
enum class Made : std::uint8_t {
  WithWindow,   // with the window, closed
  WhenAsked,    // on its first opening
  WithService,  // with the window when the cloud service is known, else never
};

struct Row {
  Sheet sheet;
  Made made = Made::WithWindow;
  // Makes the sheet, keeps it with put() and hears its own events.
  void (*make)(SheetHost::State& s) = nullptr;
  // Opens the made sheet; `request` is the canvas surface's event that
  // asked for it, or null.
  void (*open)(SheetHost::State& s, const void* request) = nullptr;
  // The canvas surface's request (canvas/surface/ports/sheet_events.h) that opens
  // it, if any.
  const std::type_info* request = nullptr;
  // The settings sheet's row that opens it, if any.
  std::optional<settings::SettingsEvent> from_settings;
};

// Every sheet's row, in Sheet order (sheet_rows.cpp).
std::span<const Row> rows();

inline std::size_t index(Sheet sheet) { return static_cast<std::size_t>(sheet); }

template <typename T>
void put(SheetHost::State& s, Sheet sheet, gui::Handle<T> handle) {
  s.views[index(sheet)] = gui::AnyView(handle);
  s.handles[index(sheet)] = std::move(handle);
}

template <typename T>
gui::Handle<T> handle(const SheetHost::State& s, Sheet sheet) {
  const auto* h = std::any_cast<gui::Handle<T>>(&s.handles[index(sheet)]);
  return h ? *h : gui::Handle<T>{};
}

// Opens the sheet of type T at `sheet` with its plain open(cx).
template <typename T>
void open_plain(SheetHost::State& s, Sheet sheet) {
  handle<T>(s, sheet).update(s.app, [](T& t, auto& cx) { t.open(cx); });
}

// fn(State&, const Event&) for each event of the emitter's own type, while
// the host and the window last.
template <typename Emitter, typename Fn>
void hear(SheetHost::State& s, const gui::Handle<Emitter>& emitter, Fn fn) {
  using E = typename Emitter::Event;
  s.events.push_back(s.app.subscribe_raw(
      emitter.id(), typeid(E), [weak = s.self, alive = s.window_alive, fn = std::move(fn)](const void* ev, gui::App&) {
        auto state = weak.lock();
        if (!state || alive.expired()) return;
        fn(*state, *static_cast<const E*>(ev));
      }));
}

// Makes the sheet unless it is made.
void make_sheet(SheetHost::State& s, Sheet sheet);
// Opens the sheet, made first when its row makes it on first asking; one
// not made stays shut. `request`: the surface's event that asked, or null.
void open_sheet(SheetHost::State& s, Sheet sheet, const void* request = nullptr);

// The account panel's row: made with the session of the cloud service,
// and settings sync and the organisation started over the same account
// (account_panel_row.cpp).
void make_account_panel(SheetHost::State& s);

}  // namespace korvale_desktop::workbench::sheet_hosts
