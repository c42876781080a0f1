/*
 * Probes or ends the service of one state folder, prints the outcome as a single line and exits.
 * run takes the line from answer, which first gathers the state folder and this program's own
 * path; if either cannot be had, it refuses before the service is touched.
 */
#include "korvaled/modes/end_service_mode.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "korvaled/services/agent_setup.h"
#include "store/paths.h"

namespace korvaled::modes::end_service {

namespace {

namespace end = host_client::remote::end;
namespace service = host_client::service;
namespace fs = std::filesystem;

// A folder named in the inputs is used as it is; only the default folder is checked for a redirect
// to another place. An empty name in data_folder counts as none, and a location that cannot be
// read gives no folder rather than the default one.
std::optional<fs::path> state_root(const Inputs& inputs) {
  if (inputs.state_dir) return fs::path(*inputs.state_dir);
  if (const auto& named = inputs.data_folder.state_dir; named && !named->empty()) return fs::path(*named);
  auto base = store::default_dir(inputs.data_folder);
  if (!base) return std::nullopt;
  auto redirect = store::read_location(*base);
  if (!redirect) return std::nullopt;
  // The outer value says that the location was read, the inner one whether it names another
  // folder.
  return *redirect ? **redirect : *base;
}

}  // namespace

end::EndLine answer(const Inputs& inputs) {
  const end::Refused facts{end::Refusal::Facts, inputs.pid};
  auto root = state_root(inputs);
  if (!root) return facts;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return facts;
  service::Install install = service::Install::local(exe);
  install.server_names = services::agent_setup::is_host_server(exe);
  const auto default_root = service::default_root(inputs.data_folder);
  // Without a pid the service is only probed; ending it takes the pid the caller means.
  if (!inputs.pid) return end::EndLine::of_probe(service::probe_service(*root, install, default_root));
  return end::EndLine::of_end(service::end_service(*root, *inputs.pid, install, default_root), *inputs.pid);
}

void run(const Inputs& inputs) {
  const end::EndLine line = answer(inputs);
  const std::string text = line.to_line() + "\n";
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
  // _Exit runs no exit handlers or static destructors and flushes no stdio buffers; the line went
  // out through write, so none of it is lost. A refusal exits with 1.
  std::_Exit(line.refused() ? 1 : 0);
}

}  // namespace korvaled::modes::end_service
