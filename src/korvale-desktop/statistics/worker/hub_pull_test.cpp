// A pull round through the hub's source against the real korvaled of this
// build: the service takes this desktop's configuration, answers its pulls
// and acknowledgements, and the store notes the host under the hub's key.
#include <gtest/gtest.h>

#include "host_client/testing/local_service.h"
#include "korvale-desktop/machines/terminal_hub/usage/usage_source.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "test_support/test_support.h"
#include "usage_db/testing/store.h"

namespace korvale_desktop::statistics::worker {
namespace {

using namespace std::chrono_literals;

TEST(UsageWorkerHub, ARoundThroughTheLocalHubIsTakenByTheService) {
  test_support::TempDir temp;
  host_client::testing::LocalServiceFixture fixture(temp / "data");
  korvale_desktop::testing::StartedHub hub(fixture.data_dir(), "desktop-hub-test", machines::terminal_hub::HubConfig{});
  ASSERT_TRUE(test_support::wait_until([&] { return hub->state().connected(); }, 60s));

  Worker worker(WorkerArgs{.state_dir = temp / "desktop",
                           .consumer_id = "desktop-hub-test",
                           .settings = {.enabled = true},
                           .days = usage_db::testing::test_day});
  worker.start();
  std::vector<std::unique_ptr<Source>> list;
  list.push_back(std::make_unique<machines::terminal_hub::HubSource>("local", hub.hub));
  worker.sources = std::move(list);
  worker.pull_round();

  EXPECT_FALSE(worker.backoff.contains("local")) << worker.last_error.value_or("");
  ASSERT_TRUE(worker.told.contains("local"));
  EXPECT_TRUE(worker.told.at("local").enabled);
  ASSERT_TRUE(worker.hub_hosts.contains("local"));
  auto hosts = usage_db::testing::query(worker.store->connection(), "SELECT hub FROM hosts");
  EXPECT_EQ(hosts, (usage_db::testing::Rows{"local"}));
  // A second round on the same connection sends no configuration again
  // and still ends well.
  worker.pull_round();
  EXPECT_FALSE(worker.backoff.contains("local"));
}

}  // namespace
}  // namespace korvale_desktop::statistics::worker
