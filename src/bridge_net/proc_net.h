#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/error.h"

// The kernel's tables of TCP connections, /proc/net/tcp and /proc/net/tcp6:
// who owns the far end of a loopback connection, and which ports are
// listened on at every address of the machine.
namespace bridge_net::proc_net {

// An IPv4 or IPv6 socket address. An IPv6 address that maps an IPv4 one
// (::ffff:a.b.c.d) is kept as that IPv4 address, so either form of the same
// end compares equal.
struct Address {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // the first 4 for IPv4
  uint16_t port = 0;
  uint32_t flow = 0;
  uint32_t scope = 0;
  friend bool operator==(const Address&, const Address&) = default;

  static Address v4(std::array<uint8_t, 4> address, uint16_t port);
  static Address v6_of(std::array<uint8_t, 16> address, uint16_t port, uint32_t flow = 0, uint32_t scope = 0);
  // From a sockaddr_in or sockaddr_in6; nothing for another family.
  static std::optional<Address> of(const sockaddr_storage& storage);
};

// Ascending, each port once.
using PortList = std::vector<uint16_t>;

inline constexpr uint8_t kEstablished = 1;
inline constexpr uint8_t kTimeWait = 6;
inline constexpr uint8_t kListen = 10;
inline constexpr uint8_t kNewSynRecv = 12;

// Whether a socket in that state is a whole one of its owner's: a time-wait
// remnant or a half-open request is shown with the uid 0 whoever opened it.
bool has_owner(uint8_t state);

struct Row {
  Address local;
  Address remote;
  uint8_t state = 0;  // kEstablished, kListen, ...
  uint32_t uid = 0;
  friend bool operator==(const Row&, const Row&) = default;
};

// "0100007F:1F90" is 127.0.0.1:8080; 32 hexadecimal digits are IPv6.
std::optional<Address> parse_addr(std::string_view text);
// One table line; nothing for the header and any line that does not read.
std::optional<Row> parse_line(std::string_view line);
std::vector<Row> parse(std::string_view text);

// The rows of /proc/net/tcp, then /proc/net/tcp6. A system without IPv6
// has no tcp6 table; that counts as no IPv6 rows, not as a failure. A
// table that cannot be read fails with the system's error on its path
// (ENOENT for a missing tcp table).
std::expected<std::vector<Row>, sys::Error> read();
std::expected<std::vector<Row>, sys::Error> read_from(const std::filesystem::path& tcp,
                                                      const std::filesystem::path& tcp6);

// The owner of the row with an owner whose local end is `peer` and whose
// remote end is `own`: the client's side of this very connection, which may
// have closed its sending side since.
std::optional<uint32_t> peer_uid(const std::vector<Row>& rows, const Address& peer, const Address& own);

// The ports of the listening rows bound to the wildcard address (0.0.0.0 or
// ::, or the mapped any address ::ffff:0.0.0.0, which takes every IPv4
// address): what any process that reaches this machine's addresses can
// connect to. A port listened on over both IPv4 and IPv6 is named once; a
// loopback address or any other mapped address is no wildcard.
PortList wildcard_ports(const std::vector<Row>& rows);

// The effective uid in the text of /proc/self/status.
std::optional<uint32_t> effective_uid(std::string_view status);

}  // namespace bridge_net::proc_net
