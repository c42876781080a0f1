#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "audit/action.h"
#include "audit/record.h"
#include "platform/sys/error.h"

// The writer of one audit log file. Appends are serialised by an internal
// mutex, so one AuditLog may be shared between threads; one file must have
// only one writer (one AuditLog, in one process).
namespace audit {

struct Error {
  enum class Kind {
    Open,
    Write
  };
  Kind kind = Kind::Write;
  sys::Error cause;

  // "audit log not opened: …" / "audit record not written: …"
  std::string text() const;
};

class AuditLog {
 public:
  // Opens (creating it and its folder, the file readable by its owner only)
  // the log at `path`. A torn last line, left by a crash mid-append, is cut
  // off; the chain continues from the last well-formed record.
  static std::expected<AuditLog, Error> open(const std::filesystem::path& path);

  AuditLog(AuditLog&&) noexcept;
  AuditLog& operator=(AuditLog&&) noexcept;
  ~AuditLog();

  // Writes the next record and flushes it to disk. On failure nothing of
  // the record is left in the file and the next append reuses its seq.
  std::expected<Record, Error> append(Action action, int64_t time_ms);

  uint64_t next_seq() const;
  const std::filesystem::path& path() const;

 private:
  struct State;
  explicit AuditLog(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace audit
