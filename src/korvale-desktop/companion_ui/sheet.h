// The companion sheet of the main window: pairs a phone or another browser
// (a link and its QR code, shown once), lists the pairings with their
// devices and how many are connected, lets each pairing's devices send
// prompts or not, unpairs on a second press, and says every outcome on one
// message line. The workbench builds it once, closed, draws it above the
// canvas and opens it when a canvas asks for the companion:
//
//   companion_ = cx.app().create<CompanionSheet>(palette, companion::loaded, audit);
//   companion_.update(app, [&](CompanionSheet& s, auto& scx) { s.open(scx); });
//
// The keychain work runs on the companion's keychain worker; the sheet
// waits for its answer off the UI thread. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/companion/companion.h"
#include "korvale-desktop/companion/pairing.h"
#include "korvale-desktop/companion_ui/qr.h"
#include "platform/gui/window.h"
#include "ui_kit/motion.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::companion_ui {

inline constexpr std::string_view kNoReply = "The keychain could not be reached; try again.";
inline constexpr std::string_view kPaired =
    "Scan the code with the phone's camera, or open the link there. It is shown only now.";
inline constexpr std::string_view kUnpaired = "Unpaired: those devices can no longer reach this computer.";
inline constexpr std::string_view kCopied = "Link copied: paste it only on your own device.";

// The pairing made last: its link and the link's QR code.
struct NewPairing {
  std::string link;
  std::vector<bool> modules;
  uint32_t width = 0;
};

class CompanionSheet {
 public:
  using Cx = gui::Cx<CompanionSheet>;
  // The companion the sheet shows; none while it was never made.
  using Source = std::function<std::shared_ptr<companion::Shared>()>;

  CompanionSheet(Cx& cx, const ui_tokens::Palette& palette, Source source = companion::loaded,
                 companion::AuditSink audit = {});

  gui::Element render(gui::Window& window, Cx& cx);

  void open(Cx& cx);
  void close(Cx& cx);
  void key_down(const gui::KeyDownEvent& event, gui::Window& window, Cx& cx);
  void pair(Cx& cx);
  void unpair(const std::string& id, Cx& cx);
  void copy_link(Cx& cx);
  void flip_prompts(const std::string& id, bool was, Cx& cx);

  // Waits for a keychain job's one answer off the UI thread, then applies
  // it here (none: the job went away unanswered), also after a close.
  template <typename T, typename Fn>
  void when_done(keychain_jobs::Reply<T> reply, Fn apply, Cx& cx) {
    cx.spawn_background([reply]() mutable { return reply.wait(); })
        .then(cx.weak(), [apply](CompanionSheet& sheet, std::optional<T> answer, Cx& c) {
          apply(sheet, std::move(answer));
          c.notify();
        })
        .detach();
  }

  bool is_open() const { return motion.state == ui_kit::motion::SheetState::Open; }

  std::optional<NewPairing> new_pairing;
  std::optional<std::string> confirm_unpair;
  gui::FocusHandle focus;
  ui_kit::motion::Sheet motion;
  std::optional<std::string> message;
  ui_tokens::Palette palette;

 private:
  Source source_;
  companion::AuditSink audit_;
  bool focus_pending_ = false;
};

}  // namespace korvale_desktop::companion_ui
