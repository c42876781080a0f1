#include "korvaled/testing/hook_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

#include "host_client/endpoint.h"
#include "test_support/test_support.h"

namespace korvaled::testing {

std::optional<std::string> env_value(const std::string& output, const std::string& name) {
  const std::string needle = "\n" + name + "=";
  const auto at = ("\n" + output).find(needle);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + needle.size() - 1;
  const auto end = output.find_first_of("\r\n", start);
  return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::optional<std::uint16_t> hook_port(const ServiceProcess& service) {
  const auto info = host_client::endpoint::parse(test_support::read_text(service.run_dir() / "korvaled.json"));
  if (!info) return std::nullopt;
  return info->hook_port;
}

std::string hook_post(const std::string& token, const std::string& peer, const std::string& bridge,
                      const std::string& json) {
  return "POST /v1/hook HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\nX-Korvale-Peer: " + peer +
         "\r\nX-Korvale-Bridge: " + bridge +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json;
}

int hook_status(std::uint16_t port, const std::string& request) {
  sys::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  (void)!::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<size_t>(got));
  }
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

}  // namespace korvaled::testing
