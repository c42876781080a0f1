// The connection banner and the service restart its button asks for: the
// banner the canvas's connection calls for now, its other buttons, and the
// restart with the probe the window runs first.
//
// Abstract so the surface runs without a connection behind it (no test
// double: the banners are tested through the canvas view). The real
// implementation is canvas::ServiceRestart.
#pragma once

#include <optional>
#include <string>

#include "korvale-desktop/canvas/surface/banners/banners.h"
#include "korvale-desktop/machines/restart_service/probe_answer.h"

namespace korvale_desktop::canvas::surface {

class BannerPort {
 public:
  virtual ~BannerPort() = default;

  // None: all is well.
  virtual std::optional<Banner> banner() = 0;
  // A banner button other than the service restart was pressed; `machine`
  // is the button's (none: the canvas's own host).
  virtual void banner_pressed(BannerAction action, const std::optional<std::string>& machine) = 0;
  // Asks whether to restart the machine's terminal service (none: this
  // computer): at once when the document knows the process, else the probe
  // the window is to run first; none when there is nothing to do.
  virtual std::optional<ServiceProbeRun> ask_service_restart(const std::optional<std::string>& machine) = 0;
  // The probe's answer, and whether the window's focus is where it was when
  // the probe was asked for.
  virtual void service_probed(const std::optional<std::string>& machine,
                              const machines::restart_service::ProbeAnswer& answer, bool focus_stayed) = 0;
};

}  // namespace korvale_desktop::canvas::surface
