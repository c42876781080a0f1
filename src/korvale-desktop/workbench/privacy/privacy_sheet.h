// The privacy sheet of the main window: the crash heartbeat and usage
// events choices (locked where a policy caps them), what waits to be sent,
// and its deletion. It keeps no copy of the consent or the queues: every
// frame reads them from the telemetry state it was given. The window builds
// it once, closed, and draws it above its content:
//
//   privacy_ = cx.app().create<PrivacySheet>(palette, PrivacySheetDeps{.audit = audit});
//   root.child(gui::view(privacy_));
//   privacy_.update(app, [](PrivacySheet& s, auto& cx) { s.open(cx); });
//
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audit/action.h"
#include "entitlement/org_policy.h"
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"
#include "platform/gui/window.h"
#include "ui_kit/motion.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::workbench::privacy {

struct PrivacySheetDeps {
  // Appends to the desktop's audit log; empty: nothing is recorded.
  std::function<void(audit::Action)> audit;
  // The highest telemetry the policies in force allow (the run's effective
  // policy's); empty: none caps it.
  std::function<entitlement::TelemetryCap()> ceiling;
  // The consent and the queues the sheet shows and changes; one never set
  // up: "not loaded".
  std::shared_ptr<cloud::telemetry::Telemetry> telemetry = std::make_shared<cloud::telemetry::Telemetry>();
};

class PrivacySheet {
 public:
  using Cx = gui::Cx<PrivacySheet>;

  PrivacySheet(Cx& cx, const ui_tokens::Palette& palette, PrivacySheetDeps deps = {});

  gui::Element render(gui::Window& window, Cx& cx);

  // Shows the sheet without a message, with the keyboard in it.
  void open(Cx& cx);
  // Saves a new consent (consent.json, the recorder, the queues a choice
  // turned off, the audit record); a failure goes to the message line.
  void set(bool usage, bool heartbeat, Cx& cx);
  // Removes both queues; "Deleted." only when both are gone.
  void delete_waiting(Cx& cx);
  void close(Cx& cx);

  entitlement::TelemetryCap ceiling() const;

  ui_kit::motion::Sheet motion;
  ui_tokens::Palette palette;
  std::optional<std::string> message;
  gui::FocusHandle focus;

 private:
  gui::Element body(Cx& cx);

  PrivacySheetDeps deps_;
  bool focus_next_ = false;
};

}  // namespace korvale_desktop::workbench::privacy
