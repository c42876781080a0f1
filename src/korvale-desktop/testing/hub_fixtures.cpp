/*
 * Runs a hub's connection work on a thread the test controls. connect() attaches a client to a
 * scripted host and opens the connection on the calling thread, then leaves the job loop to the
 * worker. Teardown closes the job channel, joins the worker and stops the hub, in that order.
 */
#include "korvale-desktop/testing/hub_fixtures.h"

#include "host_client/host_client.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::testing {

HubOnHost::HubOnHost(std::filesystem::path state_root, std::string desktop_id)
    : hub_([&] {
        auto [hub, jobs] = TerminalHub::inner(std::move(state_root), std::move(desktop_id), wakes_.callback());
        jobs_ = std::make_shared<machines::terminal_hub::JobReceiver>(std::move(jobs));
        return hub;
      }()) {}

HubOnHost::~HubOnHost() {
  stage_of(hub_).jobs().with([](auto& jobs) {
    // Closed before the join, as the worker may still be in serve() taking jobs.
    if (jobs) (*jobs)->close();
  });
  if (worker_.joinable()) worker_.join();
  // The connections' threads (streams, input, portals) are the hub's: they
  // end and are joined here, not after the test.
  hub_.stop();
}

void HubOnHost::connect(ScriptedHost& host) {
  // One worker at a time: the earlier host must have hung up, or the join blocks.
  if (worker_.joinable()) {
    wait_disconnected();
    worker_.join();
  }
  auto attached = host.connect(hub_.desktop_id());
  std::shared_ptr<host_client::HostClient> client = std::move(attached.client);
  auto listed_now = machines::terminal_hub::open_connection(hub_, *client);
  auto sender = *stage_of(hub_).jobs().copy();
  client = machines::terminal_hub::start_connection(hub_, client, std::move(attached.records), sender);
  // Set before the thread exists, so wait_disconnected() right after connect() cannot see a stale
  // false.
  serving_->store(true);
  worker_ = std::thread([hub = hub_, client = std::move(client), listed_now = std::move(listed_now), jobs = jobs_,
                         serving = serving_]() mutable {
    (void)machines::terminal_hub::serve(hub, client, listed_now, *jobs);
    stage_of(hub).reset_connection();
    client->hang_up();
    // Cleared last: whoever sees false finds the connection already reset.
    serving->store(false);
  });
}

bool HubOnHost::wait_disconnected(std::chrono::milliseconds limit) {
  return test_support::wait_until([&] { return !serving_->load(); }, limit);
}

}  // namespace korvale_desktop::testing
