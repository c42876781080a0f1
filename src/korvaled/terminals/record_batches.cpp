#include "korvaled/terminals/record_batches.h"

#include <algorithm>
#include <variant>

namespace korvaled::terminals {

namespace terminal = host_wire::terminal;

size_t record_weight(const terminal::TerminalRecord& record) {
  if (const auto* output = std::get_if<terminal::event::Output>(&record.event)) {
    return std::max(output->bytes.size(), kMinRecordWeight);
  }
  return kMinRecordWeight;
}

std::vector<terminal::TerminalRecords> cut_into_messages(std::vector<terminal::TerminalRecord> records,
                                                         std::uint64_t terminal_id, std::uint64_t epoch, bool replay) {
  std::vector<terminal::TerminalRecords> messages;
  size_t weight = 0;
  for (auto& record : records) {
    const size_t w = record_weight(record);
    const bool full =
        !messages.empty() && (messages.back().items.size() >= kMaxRecordsPerMessage || weight + w > kMaxMessageWeight);
    if (messages.empty() || full) {
      messages.push_back(terminal::TerminalRecords{terminal_id, epoch, replay, {}});
      weight = 0;
    }
    messages.back().items.push_back(std::move(record));
    weight += w;
  }
  return messages;
}

}  // namespace korvaled::terminals
