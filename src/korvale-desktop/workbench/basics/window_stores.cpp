// Start-up's stores and services taken over by the window as it opens.
#include "korvale-desktop/workbench/basics/workbench_args.h"

namespace korvale_desktop::workbench {

// Leaves the moved pointers in args null, so later code must take these stores from the result;
// updates, askpass and values such as cloud and usage_stats stay in args.
WindowStores take_stores(WorkbenchArgs& args) {
  // The initialisers must keep the order in which WindowStores declares its fields. Two names
  // change on the way: roles becomes roles_library, merge_test becomes merge_test_slot.
  return {.sign_in = std::move(args.sign_in),
          .sync = std::move(args.sync),
          .team = std::move(args.team),
          .cues = std::move(args.cues),
          .notifier = std::move(args.notifier),
          .telemetry = std::move(args.telemetry),
          .settings = std::move(args.settings),
          .hand_over = std::move(args.hand_over),
          .live_usage = std::move(args.live_usage),
          .companion = std::move(args.companion),
          .caps = std::move(args.caps),
          .roles_library = std::move(args.roles),
          .stats = std::move(args.stats),
          .servers = std::move(args.servers),
          .merge_test_slot = std::move(args.merge_test),
          .accounts = std::move(args.accounts),
          .policy = std::move(args.policy),
          .manifests = std::move(args.manifests),
          .programs = std::move(args.programs)};
}

}  // namespace korvale_desktop::workbench
