/*
 * Reads what a launch needs to know from the state root and from a Codex home, and writes the
 * files an agent starts with. Nothing is remembered here between calls. For the readers a file
 * that is missing or unreadable is no error: it becomes Unavailable, an empty value or a default
 * folder, and the caller goes on. Only write_files turns a failure into a refusal.
 */
#include "korvale-desktop/crew/launch/local_files.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "agents/outside_files/read_text.h"
#include "host_client/endpoint.h"
#include "platform/json/json.h"
#include "platform/sys/atomic_file.h"

namespace korvale_desktop::crew::launch::local_files {

agents::launch::LoginCodexHome login_codex_home(const std::filesystem::path& state_root) {
  using Login = agents::launch::LoginCodexHome;
  const auto file = agents::outside_files::read_text(state_root / "environment.json");
  if (file.state != agents::outside_files::FileText::State::Text) return {Login::Unavailable{}};
  auto pairs = json::read<std::map<std::string, std::string>>(file.text);
  if (!pairs) return {Login::Unavailable{}};
  auto found = pairs->find("CODEX_HOME");
  // Unset is answered only when the file was read and holds no CODEX_HOME. A file that can't be
  // read as text pairs proves nothing about the variable, so it gives Unavailable instead.
  if (found == pairs->end()) return {Login::Unset{}};
  return {Login::Set{found->second}};
}

std::optional<std::filesystem::path> folder_of(const agents::launch::CodexHome& home) {
  return std::visit([](const auto& value) -> std::optional<std::filesystem::path> { return value.path; }, home.value);
}

std::string codex_config_text(const std::optional<std::filesystem::path>& home) {
  if (!home) return {};
  auto file = agents::outside_files::read_text(*home / "config.toml");
  if (file.state != agents::outside_files::FileText::State::Text) return {};
  // The move is needed: returning a member of a local would copy the text.
  return std::move(file.text);
}

std::optional<std::uint16_t> hook_port(const std::filesystem::path& state_root) {
  const host_client::endpoint::RuntimeFiles files{state_root / host_client::endpoint::kRunFolder};
  auto info = files.read_endpoint();
  if (!info) return std::nullopt;
  return info->hook_port;
}

std::filesystem::path socket_folder(const std::filesystem::path& state_root) {
  const std::filesystem::path run = state_root / host_client::endpoint::kRunFolder;
  const auto info = host_client::endpoint::RuntimeFiles{run}.read_endpoint();
  if (!info) return run;
  // Two cases end at "run": no readable endpoint file, and an endpoint that names no socket
  // folder.
  return host_client::endpoint::socket_folder(*info).value_or(run);
}

std::filesystem::path instructions_folder(const std::filesystem::path& state_root, std::string_view peer_id) {
  std::string name(peer_id);
  for (char& c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // "c1:42" becomes "c1-42". With "/" and "." replaced as well, the id stays a single folder
    // name and can't lead out of "instructions".
    if (!keep) c = '-';
  }
  return state_root / "instructions" / name;
}

std::optional<LaunchError> write_files(std::span<const agents::launch::LaunchFile> files) {
  for (const auto& file : files) {
    // Files written before the failing one stay on disk; nothing is rolled back.
    if (auto written = sys::write_private(file.path, file.contents); !written) {
      return LaunchError::refused(fmt::format("could not write {}: {}", file.path.string(), written.error().text()));
    }
  }
  return std::nullopt;
}

}  // namespace korvale_desktop::crew::launch::local_files
