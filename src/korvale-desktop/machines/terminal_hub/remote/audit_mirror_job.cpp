// A remote host's audit log, copied page by page into the desktop's audit
// folder.
#include "audit/mirror.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {

void mirror_audit(Inner& inner, const HostClient& client, std::string_view host) {
  audit::mirror_host(inner.state_root, host, [&](std::uint64_t after, std::uint32_t max) -> std::optional<audit::Page> {
    auto page = client.audit_read(after, max);
    if (!page || !*page) return std::nullopt;
    return audit::Page{std::move((*page)->lines), (*page)->last};
  });
}

}  // namespace korvale_desktop::machines::terminal_hub
