// The account panel: the sheet of the main window in which the person signs
// in to the cloud service (an e-mailed code, or single sign-on in the
// browser coming back to a loopback listener), sees who is signed in,
// changes the display name and signs out. The workbench makes one when the
// service's address is known and opens it from the sidebar's account entry:
//
//   panel_ = cx.app().create<AccountPanel>(palette, AccountPanelDeps{...});
//   root.child(gui::view(panel_));
//   panel_.update(app, [](AccountPanel& p, auto& cx) { p.open(cx); });
//
// Its state lives on the UI thread; every service and keychain call runs on
// the background executor and comes back through a weak handle. The session
// token never reaches a log line, a file or the panel's elements.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "account/loopback.h"
#include "account/session.h"
#include "audit/action.h"
#include "entitlement/effective.h"
#include "korvale-desktop/cloud/sign_in/sheet/local_account.h"
#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"
#include "platform/gui/app.h"
#include "platform/gui/window.h"
#include "ui_kit/motion.h"
#include "ui_kit/text_field.h"
#include "ui_tokens/palette.h"

namespace korvale_desktop::cloud::sign_in {

struct AccountPanelDeps {
  std::shared_ptr<account::Account> account;
  std::shared_ptr<LocalAccount> local;
  std::function<void(audit::Action)> audit;
  // This computer's name at sign-in (device_name, read at start-up).
  std::string device_name = "This computer";
  // How long single sign-on waits for the browser (600 s; tests shorten it).
  std::chrono::seconds sso_limit{600};
  // The slices it waits in, so that a changed step ends the watcher soon
  // (1 s; a headless test, whose loop runs every job at once, polls).
  std::chrono::milliseconds sso_slice{1000};
  // A team round, run in the background job after a sign-in or sign-out
  // so the organisation (and its policy) follows the account at once.
  std::function<void()> team_round;
  // Whether this desktop is signed in, for the workers, and the sessions
  // they found refused.
  std::shared_ptr<SignInState> sign_in = std::make_shared<SignInState>();
  // Hands the effective policy it read to the run's policy (the window's);
  // empty: it goes nowhere.
  std::function<void(const entitlement::Effective&)> publish;
};

// The person asked for the organisation ("Team…").
struct OpenTeamSheet {};

namespace step {
struct Email {};
struct Code {
  std::string email;
  std::string request;
};
struct Sso {
  std::string email;
  std::string request;
  std::string url;
};
}  // namespace step
using Step = std::variant<step::Email, step::Code, step::Sso>;

inline constexpr std::string_view kPortMessage =
    "Korvale could not open a port on this computer for your organisation's sign-in; try again.";
inline constexpr std::string_view kTooLong = "Signing in took too long; start again.";
inline constexpr std::string_view kSignInAgain = "Your sign-in has ended at the service; sign in again.";
// How soon a session the service refused is taken off this computer.
inline constexpr auto kRefusalWatch = std::chrono::seconds(1);

class AccountPanel : public gui::Emits<OpenTeamSheet> {
 public:
  using Cx = gui::Cx<AccountPanel>;

  AccountPanel(Cx& cx, const ui_tokens::Palette& palette, AccountPanelDeps deps);

  gui::Element render(gui::Window& window, Cx& cx);

  void open(Cx& cx);
  void close(Cx& cx);
  void send_code(Cx& cx);
  void sign_in(Cx& cx);
  void save_name(Cx& cx);
  void sign_out(Cx& cx);
  // The common step after every account operation.
  void after(const std::optional<account::AccountError>& error, Cx& cx);
  void recheck(bool announce, Cx& cx);
  void take_read(std::uint8_t answer);

  // The sidebar's text of the account entry.
  std::string label() const;
  bool signed_in() const { return signed_in_; }
  const std::optional<Profile>& profile() const { return profile_; }
  const Step& current_step() const { return step_; }
  const std::optional<std::string>& message() const { return message_; }
  bool busy() const { return busy_; }
  bool shown() const { return sheet_.state == ui_kit::motion::SheetState::Open; }

 private:
  struct View;
  void watch_sso(account::loopback::SsoListener listener, std::string request, std::string email,
                 std::chrono::steady_clock::time_point deadline, Cx& cx);
  void finish_sso(account::loopback::SsoListener listener, std::string request, std::string email,
                  std::chrono::steady_clock::time_point deadline, std::string completion, std::uint64_t attempt,
                  Cx& cx);
  void tick(Cx& cx);
  // A session some call found refused: removed here when it is still the
  // stored one, and the person asked to sign in again.
  void watch_refusals(Cx& cx);
  void expire(std::string refused, Cx& cx);
  void focus_later(const gui::FocusHandle& handle, Cx& cx);
  void start_edit(Cx& cx);

  AccountPanelDeps deps_;
  ui_tokens::Palette palette_;
  entitlement::Effective effective_;
  std::optional<Profile> profile_;
  Step step_ = step::Email{};
  std::optional<std::string> message_;
  bool busy_ = false;
  bool signed_in_ = false;
  bool keychain_known_ = false;
  bool checking_ = false;
  bool announce_ = false;
  bool refocus_ = false;
  bool editing_name_ = false;
  // The service ended this computer's sign-in, and no new one began since.
  bool ended_ = false;
  std::uint64_t read_seq_ = 0;
  std::uint64_t applied_seq_ = 0;
  // Raised by every new sign-in start, read by the finishing jobs: the
  // outcome of an earlier sign-in is dropped, never stored over a newer one.
  std::shared_ptr<std::atomic<std::uint64_t>> attempt_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  ui_kit::motion::Sheet sheet_;
  gui::FocusHandle focus_;
  std::optional<gui::FocusHandle> pending_focus_;
  gui::Handle<ui_kit::text_field::TextField> email_field_;
  gui::Handle<ui_kit::text_field::TextField> code_field_;
  gui::Handle<ui_kit::text_field::TextField> name_field_;
  std::vector<gui::Subscription> subscriptions_;
};

}  // namespace korvale_desktop::cloud::sign_in
