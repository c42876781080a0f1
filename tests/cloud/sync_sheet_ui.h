#pragma once

// The sync sheet in a headless window over a worker, as a test drives it:
// open it, read what a node says, click, type a code.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/sync/sheet/sync_sheet.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_field.h"

namespace sync_test {

using korvale_desktop::cloud::sync::SyncSheet;
using namespace std::chrono_literals;

struct Host {
  Host(gui::Cx<Host>& cx, std::shared_ptr<korvale_desktop::cloud::sync::SyncWorker> sync)
      : sheet(cx.create<SyncSheet>(ui_tokens::Palette::dark(), std::move(sync))) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) {
    return gui::block().id("host").size_full().child(gui::view(sheet));
  }
  gui::Handle<SyncSheet> sheet;
};

class Sheet {
 public:
  explicit Sheet(std::shared_ptr<korvale_desktop::cloud::sync::SyncWorker> sync =
                     std::make_shared<korvale_desktop::cloud::sync::SyncWorker>()) {
    ui_kit::icon::Assets::install(t_.app());
    ui_kit::text_field::bind_keys(t_.app());
    ui_kit::primitives::bind_keys(t_.app(), "SyncSheet");
    host_ = t_.app().create<Host>(std::move(sync));
    window_.emplace(t_.open_window({900, 700}, [h = host_](gui::Window&, gui::App&) { return gui::AnyView(h); }));
    t_.run_until_parked();
  }
  gui::Handle<SyncSheet> sheet() { return host_.read(t_.app()).sheet; }
  const SyncSheet& read() { return sheet().read(t_.app()); }
  template <typename Fn>
  void act(Fn fn) {
    sheet().update(t_.app(), [&](SyncSheet& s, auto& cx) { fn(s, cx); });
    t_.run_until_parked();
  }
  void open() {
    act([](SyncSheet& s, auto& cx) { s.open(cx); });
  }
  // Draws again, as the window does after anything notifies it.
  void redraw() {
    act([](SyncSheet&, auto& cx) { cx.notify(); });
  }
  // Past the sheet's motion and an offer's settle.
  void settle() {
    t_.advance(korvale_desktop::cloud::sync::kOfferSettle + 300ms);
    t_.run_until_parked();
  }
  // Where a node is drawn now, if it is.
  std::optional<gui::Point> centre_of(std::string_view id) {
    auto node = window_->find("#" + std::string(id));
    if (!node) return std::nullopt;
    return node->bounds.center();
  }
  void click_at(gui::Point p) {
    window_->click(p);
    t_.run_until_parked();
  }
  bool has(std::string_view id) { return window_->find("#" + std::string(id)).has_value(); }
  std::string text(std::string_view id) {
    auto node = window_->find("#" + std::string(id));
    return node ? node->name : "<none>";
  }
  std::string message() { return read().message().value_or("<none>"); }
  // Whether the node lies whole inside the sheet's card.
  bool inside_sheet(std::string_view id) {
    auto sheet = window_->find("#sync-sheet");
    auto node = window_->find("#" + std::string(id));
    if (!sheet || !node) return false;
    return node->bounds.left() >= sheet->bounds.left() && node->bounds.right() <= sheet->bounds.right() &&
           node->bounds.top() >= sheet->bounds.top() && node->bounds.bottom() <= sheet->bounds.bottom();
  }
  // Whether the point lies on the node as it is drawn now.
  bool covers(std::string_view id, gui::Point p) {
    auto node = window_->find("#" + std::string(id));
    return node && p.x >= node->bounds.left() && p.x <= node->bounds.right() && p.y >= node->bounds.top() &&
           p.y <= node->bounds.bottom();
  }
  // Whether `above` ends before `below` starts, top to bottom.
  bool stands_above(std::string_view above, std::string_view below) {
    auto a = window_->find("#" + std::string(above));
    auto b = window_->find("#" + std::string(below));
    return a && b && a->bounds.bottom() <= b->bounds.top();
  }
  // Whether the buttons on offer stand on one line.
  bool one_row() {
    const auto close = window_->find("#sync-close");
    if (!close) return false;
    for (const std::string& id : buttons()) {
      if (window_->find("#" + id)->bounds.top() != close->bounds.top()) return false;
    }
    return true;
  }
  // The buttons on offer after "Close", in their order.
  std::vector<std::string> buttons() {
    std::vector<std::string> out;
    for (const char* id : {"sync-close", "sync-enter", "sync-on", "sync-use", "sync-show", "sync-off"}) {
      if (has(id)) out.push_back(id);
    }
    return out;
  }
  void click(std::string_view id) {
    ASSERT_TRUE(has(id)) << id;
    window_->click("#" + std::string(id));
    t_.run_until_parked();
  }
  void type_code(std::string_view text) {
    auto field = read().code_field();
    field.update(t_.app(), [&](ui_kit::text_field::TextField& f, auto& fcx) { f.set_text(text, fcx); });
    t_.run_until_parked();
  }
  std::string field_text() { return read().code_field().read(t_.app()).state.text; }
  // What the window shows, as a binary PPM in the temporary folder, for a
  // person to look at.
  void save_shot(const std::string& name) {
    const gui::PixelBuffer px = window_->render();
    FILE* f = std::fopen((std::filesystem::temp_directory_path() / name).c_str(), "wb");
    if (f == nullptr) return;
    std::fprintf(f, "P6\n%d %d\n255\n", px.width, px.height);
    for (const uint32_t p : px.pixels) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                    static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
  }

  gui::testing::TestApp t_;
  gui::Handle<Host> host_;
  std::optional<gui::testing::TestWindow> window_;
};

}  // namespace sync_test
