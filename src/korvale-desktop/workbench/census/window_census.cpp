#include "korvale-desktop/workbench/census/window_census.h"

#include <chrono>

#include "korvale-desktop/crew/census/load.h"
#include "korvale-desktop/crew/census/remote_probe.h"
#include "platform/sys/time.h"

namespace korvale_desktop::workbench {

namespace {

// How often the hosts are asked afresh: agents that end outside the open
// canvas are seen only then.
constexpr auto kPassEvery = std::chrono::seconds(5);

}  // namespace

WindowCensus::~WindowCensus() {
  counter_.set_state_folder(std::nullopt);
  // The probe gives up at once; a pass or a write under way is waited for.
  threads_.stop();
  threads_.join();
}

void WindowCensus::start(const machines::terminal_hub::Terminals& hub, const machines::terminal_hub::HostCalls& calls,
                         const store::StateRoot& root,
                         const WorkspaceGroupDocument& registry, const std::string& desktop_id, Wake wake,
                         gui::App& app) {
  wake_ = std::move(wake);
  counter_.add(std::string(crew::census::kLocalKey), std::string(crew::census::kLocalLabel), hub, calls);
  counter_.set_canvases(canvases_now(root, registry));
  auto in_use = hosts_in_use(registry);
  auto loaded = crew::census::load(root.dir, sys::now_ms(), in_use);
  counter_.set_remembered(std::move(loaded.hosts));
  counter_.set_in_use(std::move(in_use));
  // A file that could be neither read nor moved aside is never written over.
  if (!loaded.kept_in_place) counter_.set_state_folder(root.dir);
  crew::probe::start(desktop_id, counter_, crew::probe::machines(counter_.remembered()), threads_);
  pass_later(app);
}

void WindowCensus::follow(const store::StateRoot& root, const WorkspaceGroupDocument& registry) {
  counter_.set_canvases(canvases_now(root, registry));
  counter_.set_in_use(hosts_in_use(registry));
  (void)threads_.spawn("korvale-remote-agents", [agents = counter_] { agents.persist(); });
}

std::size_t WindowCensus::running() const {
  std::size_t n = 0;
  for (const auto& counted : counter_.entries()) {
    if (!counted.remembered) ++n;
  }
  return n;
}

// The task dies with the census, so the timer never outlives it.
void WindowCensus::pass_later(gui::App& app) {
  next_pass_ = app.spawn_after(kPassEvery, [this](gui::App& in) {
    if (!counting_->exchange(true)) {
      const auto started =
          threads_.spawn("korvale-agent-census", [agents = counter_, counting = counting_, wake = wake_] {
            agents.refresh();
            counting->store(false);
            wake();
          });
      if (!started) counting_->store(false);
    }
    pass_later(in);
  });
}

}  // namespace korvale_desktop::workbench
