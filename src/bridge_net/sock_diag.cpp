#include "bridge_net/sock_diag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/sys/fd.h"

namespace bridge_net::sock_diag {
namespace {

struct Query {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

void put_address(const proc_net::Address& address, __be32 (&out)[4]) {
  std::memcpy(out, address.bytes.data(), address.v6 ? 16 : 4);
}

template <typename T>
T read_at(std::span<const uint8_t> bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

std::atomic<uint32_t> next_seq{1};

}  // namespace

std::vector<uint8_t> query(const proc_net::Address& local, const proc_net::Address& remote, uint32_t seq) {
  Query q{};
  q.header.nlmsg_len = sizeof q;
  q.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  q.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, not a dump
  q.header.nlmsg_seq = seq;
  q.request.sdiag_family = local.v6 ? AF_INET6 : AF_INET;
  q.request.sdiag_protocol = IPPROTO_TCP;
  q.request.idiag_states = ~0u;
  q.request.id.idiag_sport = htons(local.port);
  q.request.id.idiag_dport = htons(remote.port);
  put_address(local, q.request.id.idiag_src);
  put_address(remote, q.request.id.idiag_dst);
  q.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  q.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  std::vector<uint8_t> out(sizeof q);
  std::memcpy(out.data(), &q, sizeof q);
  return out;
}

std::optional<std::expected<Socket, int>> read_answer(std::span<const uint8_t> bytes, uint32_t seq) {
  size_t at = 0;
  while (bytes.size() - at >= sizeof(nlmsghdr)) {
    const auto header = read_at<nlmsghdr>(bytes, at);
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > bytes.size() - at) {
      return std::unexpected(EBADMSG);
    }
    const auto body = bytes.subspan(at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
    if (header.nlmsg_seq == seq) {
      if (header.nlmsg_type == NLMSG_ERROR) {
        if (body.size() < sizeof(int)) return std::unexpected(EBADMSG);
        const int error = read_at<int>(body, 0);
        // An error message of 0 is an acknowledgement and names no socket.
        return std::unexpected(error < 0 && error > -4096 ? -error : EBADMSG);
      }
      if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
        if (body.size() < sizeof(inet_diag_msg)) return std::unexpected(EBADMSG);
        const auto message = read_at<inet_diag_msg>(body, 0);
        return Socket{message.idiag_uid, message.idiag_state};
      }
      if (header.nlmsg_type == NLMSG_DONE) return std::unexpected(ENOENT);
    }
    const size_t step = NLMSG_ALIGN(header.nlmsg_len);
    if (step >= bytes.size() - at) break;
    at += step;
  }
  return std::nullopt;
}

std::expected<Socket, int> lookup(const proc_net::Address& local, const proc_net::Address& remote) {
  sys::Fd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd.valid()) return std::unexpected(errno);
  // The kernel answers at once; a second is for a machine that is stuck.
  const timeval limit{1, 0};
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const uint32_t seq = next_seq.fetch_add(1);
  const auto bytes = query(local, remote, seq);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(bytes.size())) {
    return std::unexpected(errno);
  }
  alignas(nlmsghdr) uint8_t buffer[8192];
  for (int datagrams = 0; datagrams < 8; ++datagrams) {
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (auto answer = read_answer(std::span<const uint8_t>(buffer, static_cast<size_t>(n)), seq)) return *answer;
  }
  return std::unexpected(EBADMSG);
}

}  // namespace bridge_net::sock_diag
