/*
 * Checks how addresses are parsed and printed, how connecting and listening succeed and fail, and
 * the two ways a duration is written. The sockets are real ones, on files in a temporary folder or
 * on abstract names, with both ends in the one test process.
 */
#include "host_client/transport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "host_client/duration_text.h"
#include "platform/sys/socket.h"
#include "platform/sys/unix_socket.h"
#include "test_support/test_support.h"

namespace host_client::transport {
namespace {

using namespace std::chrono_literals;

TEST(TransportAddress, ParsesItsTwoForms) {
  struct Case {
    std::string text;
    std::optional<std::string> unix_path;
    std::optional<std::string> pipe_name;
  };
  // A good address sets one of the two optionals; a text that must be refused sets neither.
  // "unix:" alone is a valid address with an empty path, and the prefix is matched by case, so
  // "UNIX:/s" is refused.
  const std::vector<Case> cases = {
      {"unix:/s/run/korvaled.sock", "/s/run/korvaled.sock", std::nullopt},
      {"unix:", "", std::nullopt},
      {"pipe:korvaled-1", std::nullopt, "korvaled-1"},
      {"unix", std::nullopt, std::nullopt},
      {"tcp:127.0.0.1:4000", std::nullopt, std::nullopt},
      {"UNIX:/s", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = Address::parse(c.text);
    if (!c.unix_path && !c.pipe_name) {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error().text(), "unknown korvaled address " + c.text);
      EXPECT_EQ(parsed.error().code(), EINVAL);
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->text(), c.text);
    if (c.unix_path) {
      EXPECT_EQ(std::get<Address::Unix>(parsed->where).path, *c.unix_path);
    } else {
      EXPECT_EQ(std::get<Address::Pipe>(parsed->where).name, *c.pipe_name);
    }
  }
  // The byte ff cannot occur in UTF-8, so text() shows the replacement character, ef bf bd, in its
  // place. The text of such a path therefore does not lead back to the same path.
  EXPECT_EQ(Address::unix_socket(std::string("/r/\xff.sock")).text(), "unix:/r/\xef\xbf\xbd.sock");
}

TEST(TransportConnect, FailuresSayWhy) {
  test_support::TempDir temp;
  auto missing = connect_within(Address::unix_socket(temp / "none.sock"), 15s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), ENOENT);
  // The length is given because a plain C string would end at the zero byte, after 6 of the 8
  // bytes.
  auto nul = connect_within(Address::unix_socket(std::string("/tmp/a\0b", 8)), 1s);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().text(), "filesystem paths cannot contain interior nuls");
}

TEST(TransportConnect, BothFormsReachTheirListener) {
  test_support::TempDir temp;
  // Abstract names have no folder to keep them apart, so the temporary folder's own name goes into
  // this one to keep parallel runs from meeting.
  for (const auto& address : {Address::unix_socket(temp / "k.sock"),
                              Address{Address::Pipe{"korvale-test-" + temp.path().filename().string()}}}) {
    auto listener = listen(address);
    ASSERT_TRUE(listener) << listener.error();
    // One thread can do both ends: the kernel completes the connection into the listener's queue
    // before anyone accepts it.
    auto connected = connect_within(address, 5s);
    ASSERT_TRUE(connected) << address.text() << ": " << connected.error().text();
    auto accepted = sys::accept_for(listener->fd(), 5000ms);
    ASSERT_TRUE(accepted && *accepted);
  }
}

TEST(TransportListen, ReplacesALeftoverSocketAndRemovesItsFile) {
  test_support::TempDir temp;
  const auto path = temp / "korvaled.sock";
  {
    // A service that was killed left its socket file behind.
    auto leftover = sys::unix_listen(path.string(), 0644);
    ASSERT_TRUE(leftover);
    (void)leftover->release();
  }
  {
    auto listener = listen(Address::unix_socket(path));
    ASSERT_TRUE(listener) << listener.error();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The leftover was made with 0644, so 0600 shows that its mode did not carry over.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "a listener dropped at start-up removes its file";
  auto nul = listen(Address::unix_socket(std::string("/tmp/a\0b", 8)));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "filesystem paths cannot contain interior nuls");
}

TEST(DurationText, CompactAndWholeForms) {
  using std::chrono::milliseconds;
  // The compact form keeps the fraction, while the whole form cuts it off without rounding: 25900
  // ms gives "25.9s" and "25 s". Below a second both go to a smaller unit, so 1500 us gives
  // "1.5ms" and "1 ms". Zero ends in nanoseconds in the one and in milliseconds in the other.
  const std::vector<std::tuple<std::chrono::nanoseconds, std::string, std::string>> cases = {
      {15s, "15s", "15 s"},
      {milliseconds(1500), "1.5s", "1 s"},
      {milliseconds(25900), "25.9s", "25 s"},
      {milliseconds(500), "500ms", "500 ms"},
      {milliseconds(400), "400ms", "400 ms"},
      {std::chrono::microseconds(1500), "1.5ms", "1 ms"},
      {0s, "0ns", "0 ms"},
  };
  for (const auto& [duration, compact, whole] : cases) {
    EXPECT_EQ(compact_duration(duration), compact);
    EXPECT_EQ(whole_duration(duration), whole);
  }
}

}  // namespace
}  // namespace host_client::transport
