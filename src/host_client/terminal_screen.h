#pragma once

#include <functional>

#include "host_wire/terminal.h"
#include "term/terminal_model.h"

// A terminal's screen as its record stream draws it. A replay starts at the
// size the terminal had before its first record, output advances the model
// and every size change resizes it where it stands in the stream, so a fresh
// model that takes a replay shows what a model that lived through the same
// records shows, whatever widths the terminal went through:
//
//   auto model = term::TerminalModel::with_scrollback(80, 24, 10000);
//   for (const auto& batch : batches) host_client::draw_records(model, batch);
namespace host_client {

// Applies `records` to `model` in order. `on_output` sees the effects of
// every output record (bell, clipboard, replies) for the caller to use or
// drop; bells, exits and gaps leave the model alone.
void draw_records(term::TerminalModel& model, const host_wire::terminal::TerminalRecords& records,
                  const std::function<void(term::TermEffects&)>& on_output = {});

}  // namespace host_client
