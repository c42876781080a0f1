// A desktop's session with the real korvaled of this build, through
// HostClient alone: bring the service up from nothing, subscribe to its
// streams, drive a terminal, leave and come back from where it stopped.
#include <gtest/gtest.h>

#include "host_client/host_client.h"
#include "host_client/launcher.h"
#include "host_client/testing/local_service.h"
#include "test_support/test_support.h"

namespace host_client {
namespace {

using namespace std::chrono_literals;
namespace hw = host_wire;
namespace terminal = host_wire::terminal;

const std::filesystem::path kProgram = KORVALED_PROGRAM;

// The output of one terminal as it arrives on a records stream.
struct Screen {
  std::uint64_t terminal_id = 0;
  std::string output;
  std::vector<std::uint64_t> sequences;

  // Takes batches until the output holds `needle`; false when the stream
  // ended or nothing more came within the limit.
  bool read_until(Receiver<terminal::TerminalRecords>& records, std::string_view needle) {
    while (output.find(needle) == std::string::npos) {
      auto batch = records.recv_for(10s);
      if (!batch) return false;
      if (batch->terminal_id != terminal_id) continue;
      for (const auto& record : batch->items) {
        sequences.push_back(record.sequence);
        if (const auto* out = std::get_if<terminal::event::Output>(&record.event)) output.append(out->bytes.view());
      }
    }
    return true;
  }
};

terminal::TerminalOperation input(std::uint64_t id, std::string_view text, std::uint64_t seq) {
  return terminal::op::Input{id, hw::Bytes(text), seq, false};
}

TEST(HostSession, TerminalThroughOneClientAcrossAReattach) {
  test_support::TempDir temp;
  testing::LocalServiceFixture fixture(temp / "data");
  auto connected = launcher::ensure_with(fixture.data_dir(), kProgram, "desk-a", false, launcher::kLimits);
  ASSERT_TRUE(connected) << connected.error().text();
  auto& client = *connected->client;
  EXPECT_EQ(client.negotiated().capabilities, client::remote_capabilities());

  // Attention, web addresses, notes and intents come with the service's
  // bridge and attention hub; until then access changes are its pushes.
  auto access = client.watch_access();

  terminal::op::Create create;
  create.peer_id = "w1:c1:1";
  create.program = terminal::program::LoginShell{};
  create.columns = 80;
  create.rows = 24;
  auto created = client.terminal(create);
  ASSERT_TRUE(created) << created.error().text();
  const auto id = std::get<terminal::result::Created>(*created).terminal_id;
  auto attached = client.terminal(terminal::op::Attach{id, std::nullopt});
  ASSERT_TRUE(attached && std::holds_alternative<terminal::result::Attached>(*attached));
  const auto epoch = std::get<terminal::result::Attached>(*attached).epoch;

  // The quotes keep the echoed line from matching what the shell prints:
  // the terminal may echo it before the shell is reading.
  ASSERT_TRUE(client.terminal(input(id, "echo h\"\"i\r", 1)));
  Screen first{id};
  ASSERT_TRUE(first.read_until(connected->records, "hi\r\n")) << first.output;
  const terminal::TerminalCursor cursor{epoch, first.sequences.back()};

  // Another desktop takes over: this one hears that it is read-only now.
  auto other = launcher::ensure_with(fixture.data_dir(), kProgram, "desk-b", false, launcher::kLimits);
  ASSERT_TRUE(other) << other.error().text();
  EXPECT_EQ(access.recv_for(10s), hw::Access::ReadOnly);
  EXPECT_FALSE(client.writable());
  other->client.reset();

  // Leave, and come back from the cursor: only what came after it.
  connected->client.reset();
  // Output already on its way (the prompt after "hi") may still come first.
  sys::RecvStatus status = sys::RecvStatus::Ok;
  while (connected->records.recv_for(10s, &status)) {
  }
  EXPECT_EQ(status, sys::RecvStatus::Closed) << "the records stream ends with the connection";
  auto again = launcher::ensure_with(fixture.data_dir(), kProgram, "desk-a", false, launcher::kLimits);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_FALSE(again->started);
  auto reattached = again->client->terminal(terminal::op::Attach{id, cursor});
  ASSERT_TRUE(reattached && std::holds_alternative<terminal::result::Attached>(*reattached));
  ASSERT_TRUE(again->client->terminal(input(id, "echo aga\"\"in\r", 2)));
  Screen second{id};
  ASSERT_TRUE(second.read_until(again->records, "again\r\n")) << second.output;
  EXPECT_EQ(second.sequences.front(), cursor.sequence + 1);
  EXPECT_EQ(second.output.find("echo h"), std::string::npos) << "replayed what the cursor already had";

  auto closed = again->client->terminal(terminal::op::Close{id});
  ASSERT_TRUE(closed) << closed.error().text();
  EXPECT_TRUE(std::holds_alternative<terminal::result::Closed>(*closed));
  auto listed = again->client->terminal(terminal::op::List{});
  ASSERT_TRUE(listed);
  EXPECT_TRUE(std::get<terminal::result::Terminals>(*listed).terminals.empty());
}

}  // namespace
}  // namespace host_client
