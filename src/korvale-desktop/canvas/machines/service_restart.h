// The canvas's side of restarting a terminal service: the banner its hub's
// state calls for, and the question whether to restart the service (after a
// probe the window runs off the UI thread, unless the hub kept a fresh
// one). All of it reports through the canvas notice; the questions are the
// view's to ask.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_core/canvas/session.h"
#include "korvale-desktop/canvas/surface/banners/banner_port.h"
#include "korvale-desktop/canvas/surface/banners/banners.h"
#include "korvale-desktop/machines/restart_service/probe_answer.h"
#include "korvale-desktop/machines/terminal_hub/host_service_face.h"

namespace korvale_desktop::canvas {

// Whether to end a host's terminal service so that it starts again (no
// machine: the canvas's own host; no pid: the service restarts itself).
struct ServiceQuestion {
  std::string title;
  std::string detail;
  std::string accept_label;  // "Restart now": the dialog adds " (Enter)"
  std::optional<std::string> machine;
  std::optional<std::uint32_t> pid;
  // The update banner's restart rather than ending a process.
  bool update = false;
};

struct ServiceRestartDeps {
  // The canvas's home hub, whose service the banner is about.
  const machines::terminal_hub::HostService& home;
  const app_core::WorkspaceSession& session;
  // The hub of an attached machine; none for an unknown one.
  std::function<std::optional<machines::terminal_hub::HostService>(const std::string&)> machine_hub;
  // The attached machines the canvas runs terminals on, in key order.
  std::function<std::vector<std::string>()> machines_in_use;
  // Replaces the open question (no redraw).
  std::function<void(ServiceQuestion)> ask;
  std::function<void(std::string)> show_notice;
  std::function<void()> redraw;
};

class ServiceRestart final : public surface::BannerPort {
 public:
  explicit ServiceRestart(ServiceRestartDeps deps) : deps_(std::move(deps)) {}

  // What the hub says of the canvas's host service, and the one banner it
  // calls for (none: all is well).
  surface::ConnectionFacts connection_facts() const;
  std::optional<surface::Banner> banner() override;
  // A banner's take-over, reconnect or update button.
  void banner_pressed(surface::BannerAction action, const std::optional<std::string>& machine) override;
  // Asks whether to restart the machine's terminal service (none: the
  // canvas's own host, which its label names too). Opens the question at
  // once for a service that answers (restarted through its connection) or
  // one the hub kept a fresh probe of; otherwise gives the probe the window
  // is to run and hand back to service_probed. None, with a notice saying
  // why, for a machine without a hub, a restart under way or while a probe
  // of this canvas runs.
  std::optional<surface::ServiceProbeRun> ask_service_restart(
      const std::optional<std::string>& machine) override;
  void service_probed(const std::optional<std::string>& machine, const machines::restart_service::ProbeAnswer& answer,
                      bool focus_stayed) override;
  // Replaces the open question with ending service process `pid`.
  void open_end_confirm(const machines::terminal_hub::HostService& hub, const std::optional<std::string>& machine,
                        std::uint32_t pid);
  // Replaces the open question with restarting the service through its
  // connection (its process `pid`, when the hub knows it, named).
  void open_restart_confirm(const machines::terminal_hub::HostService& hub, const std::optional<std::string>& machine,
                            std::optional<std::uint32_t> pid);
  // The machine whose service does not answer while no restart runs (empty:
  // this computer), for the command palette.
  std::optional<std::string> down() const;
  bool probe_in_flight() const { return probe_in_flight_; }
  // The hub of a machine of this canvas (none, or its host's label: the
  // canvas's own host).
  std::optional<machines::terminal_hub::HostService> hub_of(const std::optional<std::string>& machine) const;

 private:
  // The question; `ended`: the process accepting ends, none to restart the
  // service through its connection.
  void ask_restart(const machines::terminal_hub::HostService& hub, const std::optional<std::string>& machine,
                   std::optional<std::uint32_t> shown, std::optional<std::uint32_t> ended);
  void refuse(const std::optional<std::string>& machine, std::string why);

  ServiceRestartDeps deps_;
  // A probe of this canvas runs.
  bool probe_in_flight_ = false;
};

}  // namespace korvale_desktop::canvas
