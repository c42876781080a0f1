// Which process serves the local data folder, for the user's "restart the
// terminal service": found by a probe, kept for at most a minute until the
// user confirms.
#include "host_client/service.h"
#include "korvale-desktop/machines/restart_service/refusal.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {

namespace service = host_client::service;
using namespace std::chrono_literals;

ProbeResult HostService::probe_service() const {
  const auto daemon = inner_->daemon_path.copy();
  if (!daemon) return std::unexpected("Korvale couldn't check the terminal service, so it ended nothing.");
  auto probed =
      service::probe_service(inner_->state_root, service::Install::local(*daemon), inner_->default_data_dir.copy());
  if (!probed) return std::unexpected(restart_service::refusal_text(probed.error(), std::nullopt));
  if (const auto* running = std::get_if<service::Running>(&*probed)) return running->pid;
  return std::nullopt;
}

void HostService::keep_probe(std::uint32_t pid) const {
  inner_->kept_probe.set(KeptProbe{pid, std::chrono::steady_clock::now()});
}

std::optional<std::uint32_t> HostService::take_kept_probe() const {
  const auto now = std::chrono::steady_clock::now();
  const auto kept = inner_->kept_probe.take();
  if (!kept) return std::nullopt;
  if (kept->at > now || now - kept->at < 60s) return kept->pid;
  return std::nullopt;
}

}  // namespace korvale_desktop::machines::terminal_hub
