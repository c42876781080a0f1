#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host_wire/terminal.h"

// How records of one terminal are grouped into "terminal_records" messages:
// at most 64 records, and at most 196,608 units of weight unless a single
// record weighs more (it then travels alone). A record weighs its byte count
// (at least 16) when it is output, 16 otherwise.
namespace korvaled::terminals {

inline constexpr size_t kMaxRecordsPerMessage = 64;
inline constexpr size_t kMaxMessageWeight = 196608;
inline constexpr size_t kMinRecordWeight = 16;

size_t record_weight(const host_wire::terminal::TerminalRecord& record);

// Cuts `records`, in order, into messages of one terminal and epoch.
std::vector<host_wire::terminal::TerminalRecords> cut_into_messages(
    std::vector<host_wire::terminal::TerminalRecord> records, std::uint64_t terminal_id, std::uint64_t epoch,
    bool replay);

}  // namespace korvaled::terminals
