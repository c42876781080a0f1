#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/machines/restart_service/probe_answer.h"

// The one connection banner over a canvas: what its hub says of the host
// service behind the canvas, chosen afresh on every render, and the one
// action that helps. Window-free: the canvas view gathers the facts, the
// surface draws the banner (banners_view.cpp).
//
//   if (auto banner = choose_banner(facts)) draw(*banner);
namespace korvale_desktop::canvas::surface {

// A hub of another machine that is connecting or reconnecting.
struct RemoteLink {
  std::string host;
  std::optional<std::string> reason;  // why the last attempt failed
  std::uint64_t next_try_s = 0;
  std::uint32_t attempt = 1;  // counted from 1
  bool reconnecting = false;  // it was connected before
  friend bool operator==(const RemoteLink&, const RemoteLink&) = default;
};

// The service state codes: a service process runs and does not answer,
// without or with its pid; anything else.
inline constexpr std::uint32_t kServiceSilent = 0;
inline constexpr std::uint32_t kServiceSilentPid = 1;
inline constexpr std::uint32_t kServiceOther = 2;

struct ConnectionFacts {
  // The machine of a canvas kept elsewhere (its host alias); none here.
  std::optional<std::string> binding_host;
  // An attached machine the canvas runs terminals on that another desktop
  // drives now (the canvas's own host being driven here).
  std::optional<std::string> machine_taken;
  std::optional<RemoteLink> link;
  bool read_only = false;
  bool driver_silent = false;  // read-only, and the driving desktop stopped answering
  bool is_remote = false;
  bool restarting = false;
  std::uint32_t service_state = kServiceOther;
  std::optional<std::string> retry_reason;
  std::uint64_t retry_next_s = 0;
  std::uint32_t outdated = 0;  // non-zero: the service runs an older build
  std::uint32_t running = 0;   // terminals a service restart would stop
  std::optional<std::string> service_build;
};

enum class BannerKind : std::uint8_t {
  ReadOnly,
  Link,
  ServiceUpdate,
  ServiceBusy,
};

enum class BannerAction : std::uint8_t {
  TakeOver,        // "take-over"
  ReconnectNow,    // "reconnect-now"
  ServiceUpdate,   // "service-update-remote": asks before restarting outdated terminals
  ServiceRestart,  // "service-restart": asks whether to restart the service
};

struct BannerButton {
  BannerAction action = BannerAction::TakeOver;
  std::string id;
  std::string label;  // also its accessible name
  // The machine a service restart is for; none: this computer.
  std::optional<std::string> machine;
  friend bool operator==(const BannerButton&, const BannerButton&) = default;
};

struct Banner {
  BannerKind kind = BannerKind::ServiceBusy;
  std::string id;
  std::string title;
  std::optional<std::string> detail;  // whole: the banner wraps it
  std::string label;                  // the banner's accessible label
  std::vector<BannerButton> buttons;
  friend bool operator==(const Banner&, const Banner&) = default;
};

// The banner the facts call for, first match winning: read-only, link,
// service update, service busy; none when nothing is wrong.
std::optional<Banner> choose_banner(const ConnectionFacts& facts);

// "Restart the terminal service…", or "… on {machine}…".
std::string restart_button_label(const std::optional<std::string>& machine);

// The question the update button asks: "Update the terminal service on
// {host}?" and what restarting does to `running` terminals.
struct UpdateQuestion {
  std::string title;
  std::string detail;
};
UpdateQuestion update_question(const std::string& host, std::uint32_t running);

// What the service restart asks of the window: run `probe` off the UI
// thread, then hand the answer back to the document (service_probed).
struct ServiceProbeRun {
  std::function<machines::restart_service::ProbeAnswer()> probe;
};

}  // namespace korvale_desktop::canvas::surface
