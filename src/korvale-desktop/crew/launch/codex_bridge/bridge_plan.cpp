#include "korvale-desktop/crew/launch/codex_bridge/bridge_plan.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "agents/codex_config/layers.h"
#include "agents/codex_config/requirements.h"
#include "agents/launch/bridge_sandbox.h"
#include "agents/outside_files/read_text.h"
#include "bridge_net/endpoint_name.h"
#include "diag/logging.h"
#include "host_client/endpoint.h"
#include "korvale-desktop/crew/launch/codex_bridge/printed_within.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::crew::launch {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "korvale_desktop::crew::launch";
constexpr std::string_view kPlatform = "linux";

bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool folder_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Only a bwrap that speaks the options Codex's sandbox passes counts: an
// old one fails every command inside the sandbox.
bool bwrap_answers(const fs::path& bwrap) {
  const std::string help = codex_linux::printed_within(bwrap, {"--help"}, kBwrapProbeLimit);
  return help.find("--as-pid-1") != std::string::npos && help.find("--perms") != std::string::npos;
}

// npm installs Codex as a script, "bin/codex.js" of the "@openai/codex"
// package, and the program with its bwrap as a package of its own for this
// machine, which Node finds beside that package or inside it; an older
// layout kept them in the package's own "vendor" folder.
#if defined(__aarch64__)
constexpr std::string_view kNpmPlatformPackage = "codex-linux-arm64";
constexpr std::string_view kNpmTarget = "aarch64-unknown-linux-musl";
#else
constexpr std::string_view kNpmPlatformPackage = "codex-linux-x64";
constexpr std::string_view kNpmTarget = "x86_64-unknown-linux-musl";
#endif

std::vector<fs::path> npm_bundled_bwrap_paths(const fs::path& script) {
  if (script.filename() != "codex.js" || script.parent_path().filename() != "bin") return {};
  const fs::path package = script.parent_path().parent_path();
  const fs::path inside = fs::path("vendor") / kNpmTarget / "codex-resources" / "bwrap";
  return {package.parent_path() / kNpmPlatformPackage / inside,
          package / "node_modules" / "@openai" / kNpmPlatformPackage / inside, package / inside};
}

bool bwrap_found(const BridgePlanInput& input, const std::optional<fs::path>& project) {
  // The system's bwrap is trusted only along the login shell's search path,
  // never from the project, which anyone who shares it can fill.
  if (auto lookup = input.programs.lookup_path()) {
    if (auto bwrap = bwrap_on_path(lookup, project); bwrap && bwrap_answers(*bwrap)) return true;
  }
  auto program = agents::resolve::search(input.manifest.program, input.programs.search_path(), std::nullopt);
  if (const auto* found = std::get_if<agents::resolve::Executable>(&program)) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(found->path, ec);
    if (!ec) {
      for (const auto& candidate : agents::launch::codex_bundled_bwrap_paths(canonical)) {
        if (regular_file(candidate)) return true;
      }
      for (const auto& candidate : npm_bundled_bwrap_paths(canonical)) {
        if (regular_file(candidate)) return true;
      }
    }
  }
  if (input.codex_home_folder) {
    return codex_release_has_bwrap(fs::path(*input.codex_home_folder) / "packages" / "standalone" / "releases");
  }
  return false;
}

bool userns_usable(const fs::path& proc_sys) {
  return agents::launch::user_namespaces_usable(
      agents::outside_files::read_text(proc_sys / "user" / "max_user_namespaces"),
      agents::outside_files::read_text(proc_sys / "kernel" / "unprivileged_userns_clone"),
      agents::outside_files::read_text(proc_sys / "kernel" / "apparmor_restrict_unprivileged_userns"));
}

std::nullopt_t withhold(std::optional<LaunchNotice>& notice, std::string_view why) {
  notice = LaunchNotice{LaunchNotice::Kind::BridgeWithheld, fmt::format("{}{}", kWithheld, why)};
  return std::nullopt;
}

}  // namespace

std::optional<BridgePlan> bridge_plan(const BridgePlanInput& input, std::optional<LaunchNotice>& notice) {
  const auto& manifest = input.manifest;

  // 1.-2. The facts of this computer, probed only where the arguments could apply.
  agents::launch::BridgeSandboxFacts facts;
  facts.os = kPlatform;
  facts.user_config = input.user_config;
  facts.version = input.programs.installed_version(manifest.program);
  facts.remote = input.remote;
  facts.in_container = input.in_container;
  // The managed requirements are asked about below, where their answer can
  // name what stands in the way.
  facts.managed = {agents::launch::CodexManaged::Unmanaged{}};
  std::optional<fs::path> project;
  if (folder_exists(input.document.workspace.project_root)) project = fs::path(input.document.workspace.project_root);
  if (!input.remote && !input.in_container && !manifest.bridge_sandbox_linux.empty()) {
    facts.bwrap_found = bwrap_found(input, project);
    facts.userns_usable = userns_usable(input.proc_sys);
  }

  // 3. With the user's configuration, and with Codex's defaults.
  const bool applies = agents::launch::bridge_sandbox_applies(manifest, facts);
  if (!applies) {
    auto defaults = facts;
    defaults.user_config.clear();
    if (!agents::launch::bridge_sandbox_applies(manifest, defaults)) {
      notice.reset();
      return std::nullopt;
    }
  }

  // 4. Requirements an administrator or Codex's cloud service imposes.
  const bool cloud = !input.codex_home_folder || agents::native::codex_cloud_managed(*input.codex_home_folder);
  const auto managed =
      agents::launch::codex_managed(kPlatform, agents::outside_files::read_text(input.etc_codex / "requirements.toml"),
                                    agents::outside_files::read_text(input.etc_codex / "managed_config.toml"), cloud);
  using Managed = agents::launch::CodexManaged;
  if (std::holds_alternative<Managed::NotChecked>(managed.value)) return std::nullopt;
  if (std::holds_alternative<Managed::CannotCheck>(managed.value)) {
    return withhold(notice, "Korvale can't check Codex's managed requirements.");
  }
  if (const auto* restricts = std::get_if<Managed::Restricts>(&managed.value)) {
    if (restricts->key == "project_root_markers") {
      return withhold(notice, "Codex's managed settings move its project root (project_root_markers)");
    }
    return withhold(notice, fmt::format("Codex's managed requirements limit its network ({})", restricts->key));
  }

  // 5. Codex's own settings can be read only in a home the desktop can vouch for.
  const auto home = input.codex_home.checkable();
  if (!home || !project) return withhold(notice, "Korvale can't check Codex's settings.");

  // 6. The layers below the launch's own overrides.
  using Layers = agents::launch::LowerLayers;
  const auto layers = agents::launch::codex_lower_layers(input.etc_codex, *home, *project, input.main_root(*project),
                                                         manifest.bridge_profile);
  if (const auto* widens = std::get_if<Layers::Widens>(&layers.value)) {
    return withhold(notice, fmt::format("{} sets {}, which would widen its sandbox",
                                        text::lossy_utf8(widens->path.native()), widens->key));
  }
  if (const auto* unreadable = std::get_if<Layers::Unreadable>(&layers.value)) {
    return withhold(notice, fmt::format("Korvale can't check {}.", text::lossy_utf8(unreadable->path.native())));
  }

  // 7. Only the user's own configuration stands in the way, and it is theirs to change.
  if (!applies) return std::nullopt;

  // 8. This start's runtime files; an older host service names no bridge address.
  if (!input.state_root) return std::nullopt;
  const fs::path run = *input.state_root / "run";
  const auto endpoint = host_client::endpoint::RuntimeFiles{run}.read_endpoint();
  if (!endpoint || !endpoint->bridge_tcp) return std::nullopt;
  // The bridges' sockets lie beside the service's own, wherever that is.
  const auto sockets = host_client::endpoint::socket_folder(*endpoint);
  if (!sockets) return std::nullopt;
  const fs::path socket =
      *sockets / bridge_net::endpoint_name(input.parts.workspace, input.parts.canvas, input.parts.layer);
  const fs::path token = run / "korvaled.token";

  // 9. The sandbox is let in to the path as it stands: never through a link.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(socket, ec))) {
    diag::warn(kTarget, "the bridge socket is a symbolic link: Codex's sandbox isn't let in to it",
               {{"socket", socket}});
    return std::nullopt;
  }
  if (!text::is_valid_utf8(socket.native()) || !text::is_valid_utf8(token.native())) {
    diag::warn(kTarget, "the bridge socket's path is not UTF-8: Codex's sandbox can't be let in to it");
    return std::nullopt;
  }

  // 10.
  return BridgePlan{socket.native(), token.native(), *endpoint->bridge_tcp};
}

}  // namespace korvale_desktop::crew::launch
