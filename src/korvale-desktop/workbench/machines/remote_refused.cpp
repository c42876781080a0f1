/*
 * Turns an attach policy into a refusal text: a policy problem refuses every address before any
 * host is checked; otherwise check_host, when set, decides.
 */
#include "korvale-desktop/workbench/machines/remote_refused.h"

#include <fmt/format.h>

#include "app_core/registry/remote_address.h"

namespace korvale_desktop::workbench {

namespace ops = app_core::registry_ops;

std::optional<std::string> remote_refused(std::string_view address, const canvas::attach::AttachPolicy& policy,
                                          const std::function<void(audit::Action)>& audit) {
  std::optional<std::string> refusal;
  if (policy.problem) {
    refusal = fmt::format("{} can't be opened: {}", address, *policy.problem);
  } else if (policy.check_host) {
    // The check and its message see only the host; the audit entry keeps the whole address.
    const std::string host(ops::split_port(address).first);
    // True from check_host means refused.
    if (policy.check_host(host)) refusal = fmt::format("Your organisation does not allow working on {}", host);
  }
  if (refusal && audit) audit(audit::Action::remote_host_refused(address, *refusal));
  return refusal;
}

}  // namespace korvale_desktop::workbench
