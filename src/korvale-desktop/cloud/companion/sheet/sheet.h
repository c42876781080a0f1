// The companion sheet of the main window: pairs a phone or another browser
// (a link and its QR code, shown once), lists the pairings with their
// devices and how many are connected, lets each pairing's devices send
// prompts or not, unpairs on a second press, and says every outcome on one
// message line. The workbench builds it once, closed, draws it above the
// canvas and opens it when a canvas asks for the companion:
//
//   companion_ = cx.app().create<CompanionSheet>(palette, [c] { return c; }, audit);
//   companion_.update(app, [&](CompanionSheet& s, auto& scx) { s.open(scx); });
//
// The keychain work runs on the companion's keychain worker; the sheet
// waits for its answer off the UI thread. UI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "korvale-desktop/cloud/companion/companion.h"
#include "korvale-desktop/cloud/companion/pairing.h"
#include "korvale-desktop/cloud/companion/sheet/qr.h"
#include "platform/gui/window.h"
#include "ui_kit/motion.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::cloud::companion {

inline constexpr std::string_view kNoReply = "The keychain could not be reached; try again.";
inline constexpr std::string_view kPaired =
    "Scan the code with the phone's camera, or open the link there. It is shown only now.";
inline constexpr std::string_view kUnpaired = "Unpaired: those devices can no longer reach this computer.";
inline constexpr auto kWatchEvery = std::chrono::milliseconds(500);
inline constexpr std::string_view kCopied = "Link copied: paste it only on your own device.";
inline constexpr std::string_view kTooLongForQr =
    "The pairing link is too long for a QR code, because the companion page's address set for this computer is too "
    "long. Unpair it below, and pair again once a shorter address is set.";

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

  CompanionSheet(Cx& cx, const ui_tokens::Palette& palette, Source source, companion::AuditSink audit = {});

  gui::Element render(gui::Window& window, Cx& cx);

  void open(Cx& cx);
  void close(Cx& cx);
  void key_down(const gui::KeyDownEvent& event, gui::Window& window, Cx& cx);
  void pair(Cx& cx);
  void unpair(const std::string& id, Cx& cx);
  void copy_link(Cx& cx);
  void flip_prompts(const std::string& id, bool was, Cx& cx);

  // A keychain job the companion started, or why it could not start: the
  // reason is shown at once; otherwise the job's one answer is waited for
  // off the UI thread and applied here, also after a close: `kept` on ok,
  // else the job's error's text, or kNoReply when it went away unanswered.
  template <typename T, typename Fn>
  void when_done(
      std::variant<std::string, desk::keychain_jobs::Reply<std::expected<T, companion::PairingError>>> started, Fn kept,
      Cx& cx) {
    if (auto* why = std::get_if<std::string>(&started)) {
      message = std::move(*why);
      cx.notify();
      return;
    }
    message.reset();
    cx.notify();
    cx.spawn_background([reply = std::get<1>(std::move(started))]() mutable { return reply.wait(); })
        .then(cx.weak(),
              [kept](CompanionSheet& sheet, std::optional<std::expected<T, companion::PairingError>> answer, Cx& c) {
                if (!answer) {
                  sheet.message = std::string(kNoReply);
                } else if (!*answer) {
                  sheet.message = answer->error().text();
                } else if constexpr (std::is_void_v<T>) {
                  kept(sheet);
                } else {
                  kept(sheet, std::move(**answer));
                }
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
  // While the sheet shows, a look twice a second at the pairings it drew.
  void watch(Cx& cx);

  Source source_;
  companion::AuditSink audit_;
  bool focus_pending_ = false;
  bool watching_ = false;
  std::vector<companion::PairingView> shown_rows_;
  std::map<std::string, companion_client::CloudRelayLink> shown_links_;
};

}  // namespace korvale_desktop::cloud::companion
