// Learning the owner of one loopback peer with 1,000 other connections
// open: the kernel asked about that socket over netlink, against reading
// the whole connection table, as each accept once did.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "bridge_net/peer_owner.h"
#include "bridge_net/sock_diag.h"
#include "platform/sys/fd.h"

namespace {

namespace po = bridge_net::peer_owner;
constexpr int kConnections = 1'000;

// A loopback listener with kConnections connections to it, both ends open.
struct Connections {
  sys::Fd listener;
  std::vector<sys::Fd> ends;
  std::pair<bridge_net::proc_net::Address, bridge_net::proc_net::Address> last;

  Connections() {
    listener = sys::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener.get(), kConnections) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      std::abort();
    }
    for (int i = 0; i < kConnections; ++i) {
      sys::Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
      sys::Fd served(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!served.valid()) std::abort();
      if (i + 1 == kConnections) last = *po::ends_of(served.get());
      ends.push_back(std::move(client));
      ends.push_back(std::move(served));
    }
  }
};

Connections& connections() {
  static Connections c;
  return c;
}

void BM_OwnerByNetlink(benchmark::State& state) {
  const auto& [peer, own] = connections().last;
  for (auto _ : state) {
    bool unavailable = false;
    benchmark::DoNotOptimize(po::asked_by_netlink(peer, own, &unavailable));
    if (unavailable) state.SkipWithError("netlink cannot tell");
  }
}
BENCHMARK(BM_OwnerByNetlink);

void BM_OwnerByTableRead(benchmark::State& state) {
  const auto& [peer, own] = connections().last;
  for (auto _ : state) {
    // An accept after the last reading: the tables are read again.
    benchmark::DoNotOptimize(po::read_in_tables(peer, own, po::Clock::now()));
  }
}
BENCHMARK(BM_OwnerByTableRead)->Unit(benchmark::kMillisecond);

}  // namespace
