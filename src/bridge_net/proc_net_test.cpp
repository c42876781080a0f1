/*
 * Checks the parsing and the lookups on fixed text and temporary files instead of the live tables,
 * so the results do not depend on the machine's own sockets. The sample rows follow the kernel's
 * column order, since the parser finds the state and the uid by position.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "bridge_net/proc_net.h"
#include "test_support/test_support.h"

namespace bridge_net::proc_net {
namespace {

Address v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) { return Address::v4({a, b, c, d}, port); }

TEST(ProcNet, AddressesReadAsTheKernelWritesThem) {
  std::array<uint8_t, 16> loopback6{};
  loopback6[15] = 1;
  // 1F90 is 8080. The refused texts are, in order, one without a port, a port above 16 bits, a
  // digit that is not hexadecimal, an address of seven digits and an empty port.
  const struct {
    std::string_view text;
    std::optional<Address> address;
  } cases[] = {
      {"0100007F:1F90", v4(127, 0, 0, 1, 8080)},
      {"0100007f:1f90", v4(127, 0, 0, 1, 8080)},
      {"00000000000000000000000001000000:1F90", Address::v6_of(loopback6, 8080)},
      {"0000000000000000FFFF00000100007F:1F90", v4(127, 0, 0, 1, 8080)},
      {"0100007F", std::nullopt},
      {"0100007F:10000", std::nullopt},
      {"0100007G:1F90", std::nullopt},
      {"100007F:1F90", std::nullopt},
      {"0100007F:", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_addr(c.text), c.address) << c.text;
}

TEST(ProcNet, RowsAreFoundForTheClientsEndOfAnEstablishedConnection) {
  // Rows 1 and 2 have the same two ends and differ in state and uid, so the uid returned tells
  // which of them matched. The time-wait row comes first on purpose: a lookup that ignored the
  // state would return 1001.
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1\n"
      "   1: 0100007F:D2F4 0100007F:1F90 06 00000000:00000000 00:00000000 00000000  1001        0 2\n"
      "   2: 0100007F:D2F4 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1002        0 3\n"
      "   3: 0100007F:D2F5 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  alice       0 4\n"
      "   4: 0100007F:D2F6 0100007F:1F90 01 00000000:00000000\n";
  const auto rows = parse(table);
  ASSERT_EQ(rows.size(), 3u) << "the header, a non-numeric uid and a short line are skipped";
  const Address client = v4(127, 0, 0, 1, 0xD2F4);
  const Address server = v4(127, 0, 0, 1, 8080);
  EXPECT_EQ(peer_uid(rows, client, server), 1002u) << "a time-wait row has no owner";
  // With the ends swapped nothing matches: row 0 has the server's address as its local end, but it
  // is listening and its remote end is all zeros.
  EXPECT_EQ(peer_uid(rows, server, client), std::nullopt);
  std::array<uint8_t, 16> mapped{};
  mapped[10] = mapped[11] = 0xff;
  mapped[12] = 127;
  mapped[15] = 1;
  EXPECT_EQ(peer_uid(rows, Address::v6_of(mapped, 0xD2F4), server), 1002u);
}

TEST(ProcNet, AMissingIpv6TableIsNoRowsButAMissingIpv4TableFails) {
  test_support::TempDir dir;
  // The shortened columns are enough, because the queue and timer fields are counted but not read;
  // 1000 is still at index 7.
  test_support::write_file(dir / "tcp", "  sl local rem st\n   0: 0100007F:D2F4 0100007F:1F90 01 0:0 0:0 0 1000 0 1\n");
  const auto rows = read_from(dir / "tcp", dir / "tcp6");
  ASSERT_TRUE(rows) << rows.error().text();
  EXPECT_EQ(rows->size(), 1u);
  // The second path exists, so the failure can come only from the missing first table.
  const auto missing = read_from(dir / "none", dir / "tcp");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), ENOENT);
  EXPECT_NE(missing.error().text().find((dir / "none").string()), std::string::npos) << missing.error().text();
}

TEST(ProcNet, TheEffectiveUidIsTheSecondUidField) {
  // The four uids differ, so reading the wrong column would show.
  EXPECT_EQ(effective_uid("Name:\tx\nUid:\t1000\t1001\t1002\t1003\nGid:\t5\n"), 1001u);
  EXPECT_EQ(effective_uid("Name:\tx\n"), std::nullopt);
  EXPECT_EQ(effective_uid("Uid:\t1000\n"), std::nullopt);
}

}  // namespace
}  // namespace bridge_net::proc_net
