// The bridge inside a container: the tool mounted read-only, the socket
// mounted as a file (so it works without any network), and the peer's id
// and token passed by name only, never as values on the command line.
#include <fmt/format.h>

#include "sandbox/sandbox.h"

namespace sandbox {

std::expected<std::vector<std::string>, SandboxError> bridge_args(const BridgeAccess& bridge, Network network) {
  std::error_code error;
  // With the error code overload a missing or unreadable path gives false instead of throwing.
  if (!std::filesystem::is_regular_file(bridge.cli, error)) {
    return std::unexpected(SandboxError{SandboxError::Kind::NoCli, path_text(bridge.cli)});
  }
  const std::string cli = path_text(bridge.cli);
  // --mount takes a comma-separated list, so a path such as "/opt/a,b" would be cut at the comma
  // and "b" read as another option.
  if (cli.find(',') != std::string::npos) return std::unexpected(SandboxError{SandboxError::Kind::CommaInPath, cli});
  std::vector<std::string> out{"--mount", fmt::format("type=bind,source={},target={},readonly", cli, kCliInside)};
  std::string address;
  if (const auto* socket = std::get_if<BridgeAccess::Socket>(&bridge.endpoint)) {
    const std::string source = path_text(socket->path);
    if (source.find(',') != std::string::npos) {
      return std::unexpected(SandboxError{SandboxError::Kind::CommaInPath, source});
    }
    out.insert(out.end(), {"--mount", fmt::format("type=bind,source={},target={}", source, kSocketInside)});
    address = std::string(kSocketInside);
  } else {
    if (network == Network::None) return std::unexpected(SandboxError{SandboxError::Kind::NeedsBridgeNetwork, {}});
    const auto& tcp = std::get<BridgeAccess::Tcp>(bridge.endpoint);
    out.insert(out.end(), {"--add-host", fmt::format("{}:host-gateway", kHostGateway)});
    address = fmt::format("tcp://{}:{}", kHostGateway, tcp.port);
  }
  // "-e NAME" without "=" makes docker copy the value from its own environment, so whoever starts
  // docker must have both peer variables set.
  out.insert(out.end(),
             {"-e", fmt::format("KORVALE_BRIDGE_SOCKET={}", address), "-e",
              fmt::format("KORVALE_BRIDGE_CLI={}", kCliInside), "-e", "KORVALE_PEER_ID", "-e", "KORVALE_PEER_TOKEN"});
  return out;
}

std::vector<std::string> Wrapped::sandbox_run_args(const std::string& docker) const {
  std::vector<std::string> out{"sandbox-run", "--docker", docker};
  for (const std::string& note : notes) out.insert(out.end(), {"--note", note});
  if (build) {
    // The count tells the reader where the build arguments end: three of them give "--build 3 a b
    // c".
    out.insert(out.end(), {"--build", std::to_string(build->size())});
    out.insert(out.end(), build->begin(), build->end());
  }
  out.emplace_back("--");
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

}  // namespace sandbox
