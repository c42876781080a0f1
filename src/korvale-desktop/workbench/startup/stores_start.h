#pragma once

#include <memory>

#include "korvale-desktop/workbench/basics/workbench_args.h"
#include "korvale-desktop/workbench/startup/options.h"
#include "korvale-desktop/workbench/startup/services.h"
#include "store/paths.h"
#include "store/writer.h"

// The steps of start-up that make the stores and workers of the user's own
// data, after the services of services_start.h: each fills its members of
// `Services` and hands the window its slice of them in `args`.
//
//   auto writer = startup::start_document_writer(services, args);
//   startup::start_usage(services, root, config);
//   startup::load_user_stores(services, args, root, config);
namespace korvale_desktop::workbench::startup {

// The document writer, and the thread that hands its reports to the window.
std::shared_ptr<store::DocumentWriter> start_document_writer(Services& services, WorkbenchArgs& args);

// The skills refresh, and the live usage scan of the agents' transcripts,
// with the sessions' accounts it keeps in the state folder.
void start_usage(Services& services, const store::StateRoot& root, const Config& config);

// The caps store, the role library, the agent accounts, the paired devices,
// the cached remote configuration with its refresh, and the desktop's own
// preferences. A store's file moved aside, kept as it is or from a newer
// build is said on the terminal and in the log, as the window has no place
// for it yet.
void load_user_stores(Services& services, WorkbenchArgs& args, const store::StateRoot& root, const Config& config);

}  // namespace korvale_desktop::workbench::startup
