#include "korvale-desktop/workbench/startup/window_run.h"

#include "host_client/ping_answerer.h"
#include "host_client/service.h"
#include "korvale-desktop/machines/terminal_hub/remote/server_binaries.h"
#include "korvale-desktop/workbench/startup/say.h"

namespace korvale_desktop::workbench::startup {

void hand_to_window(WorkbenchArgs& args, const Services& services, WindowFacts facts) {
  const Config& config = facts.config;
  args.root = facts.root;
  args.writer = std::move(facts.writer);
  args.theme = std::move(facts.theme);
  if (config.daemon_path) args.hub.daemon_path = *config.daemon_path;
  args.hub.default_data_dir = host_client::service::default_root(config.data_folder);
  args.home = config.data_folder.home;
  args.data_folder = config.data_folder;
  args.support = {config.redaction, config.support_home};
  args.agents = config.agents;
  args.docs_url = config.docs_url;
  // The account side's workers start with the account panel.
  args.sign_in = services.sign_in;
  args.team = services.team;
  args.desktop_id = facts.desktop_id;
  args.setup_limit = config.setup_limit;
  args.servers = machines::terminal_hub::servers_folder(config.server_dir);
  args.askpass = services.askpass;
  args.merge_test = services.merge_test;
  args.policy = services.policy;
  args.manifests = services.manifests;
  args.programs = services.programs;
  args.cloud = config.cloud;
  args.device_name = config.device_name;
}

int run_window(gui::App& app, window::UiInputs inputs, Services& services) {
  auto marker_holder = inputs.marker;
  auto ui = window::start_ui(app, std::move(inputs));
  if (!ui) {
    // The session marker stays: the next start hears of an unclean end.
    say("could not open a window: " + ui.error());
    return 1;
  }
  {
    // The services' pings are answered from this loop, so that an answer
    // says the window runs: a window whose loop stopped stops answering,
    // whatever its connections' own threads still do.
    host_client::client::PingAnswerer from_the_loop(
        [&app](host_client::client::SendPong send) { app.foreground().post(std::move(send)); });
    app.run();
  }
  // The loop also ends on SIGINT or SIGTERM, past both handlers: that end
  // is clean too (the writer flushes as it goes).
  ui->workbench.update(app, [](workbench::Workbench& w, gui::Cx<workbench::Workbench>&) { w.save_pending(); });
  cloud::companion::save_at_exit(*services.companion);
  window::finish(*marker_holder, *services.telemetry);
  ui->activation.reset();  // frees the data folder's lock
  return 0;
}

}  // namespace korvale_desktop::workbench::startup
