/*
 * One object stands in for all three faces: machines() and acts() hand back the fake itself, so
 * calls made through either reach the same public fields. A test fills the first group of fields,
 * runs the part, then reads the second group. What is shown rests on two fields that nothing ties
 * together: active() reads shown_ref, while on_show() and document() read shown_document. Members
 * without a public field behind them do nothing or give a fixed answer.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/workbench/faces/shown_canvas.h"

// The canvas on show for a part's tests, without a canvas: what the part
// reads is what the test set, and what it asks of the canvas is recorded.
// A canvas counts as on show while `shown_document` is set.
//
//   FakeShownCanvas shown;
//   MergeTestRun run({..., .shown = shown});
//   EXPECT_EQ(shown.layer_notices, (std::vector<std::string>{"..."}));
namespace korvale_desktop::workbench::testing {

class FakeShownCanvas final : public ShownCanvas, public ShownMachines, public ShownActs {
 public:
  // ---- what the test sets
  std::optional<CanvasRef> shown_ref;
  // Backs both active_entry() and open_entry(), so a write through open_entry() shows in the next
  // active_entry() too.
  std::optional<model::registry::VirtualCanvas> entry;
  std::optional<model::WorkspaceDocument> shown_document;
  std::map<std::string, canvas::MachineSlot> machine_slots;

  // ---- what the part asked
  std::vector<std::string> notices;        // show_notice
  std::vector<std::string> layer_notices;  // layer_notice
  std::vector<std::string> passing;        // show_passing
  // Titles alone, in the order asked; the rest of each question is dropped.
  std::vector<std::string> titles_asked;   // ask
  std::vector<std::pair<std::string, std::string>> result_notes;
  // None until set_relay_off() is called, so a call with an empty list differs from no call; a
  // later call replaces the earlier list.
  std::optional<std::vector<std::string>> relay_off;
  // None before the first call and also after a call that clears it, so the two look alike to a
  // test.
  std::optional<std::string> window_notice;
  int reopened = 0;

  // ShownCanvas
  const std::optional<CanvasRef>& active() const override { return shown_ref; }
  std::optional<model::registry::VirtualCanvas> active_entry() const override { return entry; }
  std::optional<model::registry::VirtualCanvas>& open_entry() override { return entry; }
  const std::optional<model::registry::VirtualCanvas>& open_entry() const override { return entry; }
  std::optional<::layers::Layers> open_layers() const override { return std::nullopt; }
  ShownMachines& machines() override { return *this; }
  const ShownMachines& machines() const override { return *this; }
  ShownActs& acts() override { return *this; }
  const ShownActs& acts() const override { return *this; }
  std::optional<gui::FocusHandle> focus(gui::App&) const override { return std::nullopt; }
  // Only the reference changes: with no shown_document set, open("w", "main") makes active() name
  // that canvas while on_show() stays false.
  void open(const std::string& workspace, const std::string& canvas, gui::App&) override {
    shown_ref = CanvasRef{workspace, canvas};
  }
  void add(const std::string&, gui::App&) override {}
  void reopen(gui::App&) override { ++reopened; }
  // Leaves entry and machine_slots as they were, so active_entry() and slots() answer the same
  // after a close.
  void close_shown() override {
    shown_ref.reset();
    shown_document.reset();
  }
  void forget(const model::registry::VirtualCanvas&, gui::App&) override {}
  void show_notice(std::string text) override { notices.push_back(std::move(text)); }
  void layer_notice(std::string text, gui::App&) override { layer_notices.push_back(std::move(text)); }
  void set_window_notice(std::optional<std::string> text) override { window_notice = std::move(text); }

  // ShownMachines
  const std::map<std::string, canvas::MachineSlot>& slots() const override { return machine_slots; }
  void set_slot(std::string key, canvas::MachineSlot slot) override {
    machine_slots.insert_or_assign(std::move(key), std::move(slot));
  }
  // Refuses whatever the details, so a part's test reaches its refusal path only.
  std::expected<model::HostBinding, AttachRefused> attach(const app_core::registry_ops::RemoteSpec&) override {
    return std::unexpected(AttachRefused{"not attached by the fake"});
  }
  std::optional<canvas::MachineSlot> remote_home() const override { return std::nullopt; }
  const std::vector<machines::git::Line>& git_lines() const override { return git_lines_; }
  void set_relay_off(std::vector<std::string> keys) override { relay_off = std::move(keys); }
  void sync_bridge() override {}
  // Null even while shown_document is set, so a part must check the pointer before calling through
  // it.
  std::shared_ptr<const SeenCanvas> seen() const override { return nullptr; }

  // ShownActs
  bool on_show() const override { return shown_document.has_value(); }
  // Points into shown_document itself, so the pointer must not be used after close_shown() or a
  // reset by the test.
  const model::WorkspaceDocument* document() const override { return shown_document ? &*shown_document : nullptr; }
  std::string canvas_key() const override { return {}; }
  void set_name(std::string) override {}
  void ask(canvas::Pending question) override { titles_asked.push_back(question.title); }
  void show_passing(std::string text) override { passing.push_back(std::move(text)); }
  void add_review(std::string_view, std::string_view, std::string, bool) override {}
  void add_result_note(std::string_view title, std::string text) override {
    result_notes.emplace_back(std::string(title), std::move(text));
  }
  bool caps_shown(gui::App&) const override { return false; }
  bool library_shown(gui::App&) const override { return false; }
  void say_about_caps(std::string, gui::App&) override {}
  void say_in_library(std::string, gui::App&) override {}

 private:
  // Stays empty; it exists because git_lines() returns a reference, which needs an object that
  // outlives the call.
  std::vector<machines::git::Line> git_lines_;
};

}  // namespace korvale_desktop::workbench::testing
