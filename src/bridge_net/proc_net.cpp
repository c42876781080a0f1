/*
 * Turns the text of the kernel's TCP tables into rows and looks up owners and ports in them.
 * read_from() loads both tables, parse() cuts them into lines, and parse_line() takes the fields
 * and has parse_addr() decode the two ends; the lookups then work on the finished rows alone.
 * Addresses from a table and from a sockaddr are both built by Address::v4 or Address::v6_of,
 * which is what makes them comparable. Text that does not parse gives no value, while a failed
 * file read gives an error.
 */
#include "bridge_net/proc_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/errors/try.h"
#include "store/file_io.h"

namespace bridge_net::proc_net {
namespace {

// The whole text must be digits that fit 32 bits: "1F90" gives 8080, while an empty text, a stray
// character or a ninth significant digit gives nothing.
std::optional<uint32_t> hex32(std::string_view s) {
  uint32_t v = 0;
  if (s.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// True for an empty text as well; callers rely on a length check or on hex32() to refuse that.
bool all_hex(std::string_view s) { return s.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos; }

// A run of blanks counts as one separator, so column padding yields no empty fields. The views
// point into the line's text, which must outlive them.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    const size_t start = line.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    const size_t end = line.find_first_of(" \t\r\n", start);
    out.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    at = end == std::string_view::npos ? line.size() : end;
  }
  return out;
}

// The table's bytes of one 32-bit group: the number's bytes, least significant first.
void put_group(uint32_t group, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(group >> (8 * i));
}

}  // namespace

Address Address::v4(std::array<uint8_t, 4> address, uint16_t port) {
  Address a;
  // The other 12 bytes stay zero, which both operator== and the wildcard test over all 16 bytes
  // rely on.
  std::memcpy(a.bytes.data(), address.data(), 4);
  a.port = port;
  return a;
}

Address Address::v6_of(std::array<uint8_t, 16> address, uint16_t port, uint32_t flow, uint32_t scope) {
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // A mapped address loses its flow and scope here, as they would make it differ from the same end
  // read as IPv4.
  if (std::memcmp(address.data(), kMapped, 12) == 0)
    return v4({address[12], address[13], address[14], address[15]}, port);
  Address a;
  a.v6 = true;
  a.bytes = address;
  a.port = port;
  a.flow = flow;
  a.scope = scope;
  return a;
}

std::optional<Address> Address::of(const sockaddr_storage& storage) {
  if (storage.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
    std::array<uint8_t, 4> bytes;
    // The address is already in network order, the order Address keeps; only the port needs
    // converting.
    std::memcpy(bytes.data(), &in.sin_addr, 4);
    return v4(bytes, ntohs(in.sin_port));
  }
  if (storage.ss_family == AF_INET6) {
    const auto& in = reinterpret_cast<const sockaddr_in6&>(storage);
    std::array<uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &in.sin6_addr, 16);
    // Port and flow information are in network order in a sockaddr_in6, but the scope id is in
    // host order and is taken as it is.
    return v6_of(bytes, ntohs(in.sin6_port), ntohl(in.sin6_flowinfo), in.sin6_scope_id);
  }
  return std::nullopt;
}

std::optional<Address> parse_addr(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view address = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  const auto port = hex32(port_text);
  // The port is bounded before it is narrowed: 10000 in hexadecimal is 65536, which would turn
  // into port 0.
  if (!port || *port > 0xFFFF || !all_hex(port_text) || !all_hex(address)) return std::nullopt;
  if (address.size() == 8) {
    const auto group = hex32(address);
    if (!group) return std::nullopt;
    std::array<uint8_t, 4> bytes;
    put_group(*group, bytes.data());
    return Address::v4(bytes, static_cast<uint16_t>(*port));
  }
  if (address.size() == 32) {
    std::array<uint8_t, 16> bytes;
    // Each group of 8 digits is reversed on its own, not the 16 bytes as a whole: in ::1 the last
    // group is written 01000000 and gives 00 00 00 01.
    for (int g = 0; g < 4; ++g) {
      const auto group = hex32(address.substr(g * 8, 8));
      if (!group) return std::nullopt;
      put_group(*group, bytes.data() + g * 4);
    }
    return Address::v6_of(bytes, static_cast<uint16_t>(*port));
  }
  return std::nullopt;
}

std::optional<Row> parse_line(std::string_view line) {
  const auto f = fields(line);
  // A data row starts with its slot number and a colon, as in "0:", which the header's "sl" lacks.
  // Eight fields are needed because the uid is at index 7; the queue pair and the timer pair are
  // each joined by a colon and count as one field.
  if (f.size() < 8 || !f[0].ends_with(':')) return std::nullopt;
  const auto local = parse_addr(f[1]);
  const auto remote = parse_addr(f[2]);
  const auto state = hex32(f[3]);
  if (!local || !remote || !state || *state > 0xFF || !all_hex(f[3])) return std::nullopt;
  // The uid is decimal, unlike the addresses and the state.
  uint32_t uid = 0;
  const auto [end, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid, 10);
  if (ec != std::errc() || end != f[7].data() + f[7].size()) return std::nullopt;
  return Row{*local, *remote, static_cast<uint8_t>(*state), uid};
}

std::vector<Row> parse(std::string_view text) {
  std::vector<Row> rows;
  size_t at = 0;
  // Text that ends in a newline gives one last empty line, which parse_line() refuses, so it adds
  // no row.
  while (at <= text.size()) {
    const size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (auto row = parse_line(line)) rows.push_back(*row);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return rows;
}

std::expected<std::vector<Row>, sys::Error> read() { return read_from("/proc/net/tcp", "/proc/net/tcp6"); }

std::expected<std::vector<Row>, sys::Error> read_from(const std::filesystem::path& tcp,
                                                      const std::filesystem::path& tcp6) {
  auto v4 = TRY(store::read_file(tcp));
  // A missing file comes back as an empty value, not as an error, so the ENOENT is made here.
  if (!v4) return std::unexpected(sys::Error::from_errno(ENOENT, "read " + tcp.string()));
  auto rows = parse(*v4);
  // Only a missing table is let through: any other read failure here fails the whole call, IPv4
  // rows included.
  auto v6 = TRY(store::read_file(tcp6));
  if (v6) {
    for (auto& row : parse(*v6)) rows.push_back(row);
  }
  return rows;
}

// A listening row is ruled out too, as it is no end of a connection.
bool has_owner(uint8_t state) { return state != kTimeWait && state != kNewSynRecv && state != kListen; }

std::optional<uint32_t> peer_uid(const std::vector<Row>& rows, const Address& peer, const Address& own) {
  for (const auto& row : rows) {
    // The peer is the local end in its own row; this side's row has the two swapped. Without the
    // state check, a time-wait row for the same ends could match first and answer with uid 0,
    // which is root's.
    if (has_owner(row.state) && row.local == peer && row.remote == own) return row.uid;
  }
  return std::nullopt;
}

PortList wildcard_ports(const std::vector<Row>& rows) {
  PortList ports;
  for (const Row& row : rows) {
    // 0.0.0.0 and ::, and ::ffff:0.0.0.0 too (read as 0.0.0.0): a socket
    // bound to the mapped any address takes every IPv4 address just the same.
    const bool wildcard =
        std::all_of(row.local.bytes.begin(), row.local.bytes.end(), [](uint8_t b) { return b == 0; });
    if (row.state == kListen && wildcard) ports.push_back(row.local.port);
  }
  std::sort(ports.begin(), ports.end());
  // unique() drops only neighbouring repeats, hence the sort first: 8080, 22, 8080 becomes 22,
  // 8080.
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

std::optional<uint32_t> effective_uid(std::string_view status) {
  size_t at = 0;
  while (at < status.size()) {
    const size_t end = status.find('\n', at);
    const std::string_view line = status.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.starts_with("Uid:")) {
      // The line lists the real, effective, saved and file system uids in that order, so index 1
      // is the effective one. The first "Uid:" line decides: if it does not parse, the search ends
      // without a value.
      const auto f = fields(line.substr(4));
      if (f.size() < 2) return std::nullopt;
      uint32_t uid = 0;
      const auto [p, ec] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), uid, 10);
      if (ec != std::errc() || p != f[1].data() + f[1].size()) return std::nullopt;
      return uid;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace bridge_net::proc_net
