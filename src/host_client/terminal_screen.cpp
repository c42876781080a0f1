#include "host_client/terminal_screen.h"

namespace host_client {

namespace terminal = host_wire::terminal;

void draw_records(term::TerminalModel& model, const terminal::TerminalRecords& records,
                  const std::function<void(term::TermEffects&)>& on_output) {
  // The kept output was written at this width; a model that has the size
  // already is left as it is.
  if (records.start_size) model.resize(records.start_size->columns, records.start_size->rows);
  for (const auto& record : records.items) {
    if (const auto* output = std::get_if<terminal::event::Output>(&record.event)) {
      term::TermEffects effects = model.advance(output->bytes.view());
      if (on_output) on_output(effects);
    } else if (const auto* resized = std::get_if<terminal::event::Resized>(&record.event)) {
      model.resize(resized->columns, resized->rows);
    }
  }
}

}  // namespace host_client
