// Any bytes as an audit log. The first byte repeats the rest up to 32 times,
// so logs longer than the writer's 64 KiB read-back window are covered.
// Checking the chain and finding the last seq must not crash on any text.
// Opening the file as the log's writer must keep every whole line, cut off
// only a torn last line, and append one record after them; when the text
// was a sound chain, the chain with the new record is sound and one longer.
// The records checked one by one agree with the check of the whole: none
// is marked broken when the chain holds, and once one is, so is every
// record after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audit/audit_log.h"
#include "audit/verify.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view piece(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text;
  for (int k = 0; k <= data[0] / 8; ++k) text += piece;

  const auto before = audit::verify(text);
  (void)audit::last_seq(text);
  bool broken = false;
  for (const auto& record : audit::checked_records(text)) {
    if (before && !record.chain_break.empty()) std::abort();
    if (broken && record.chain_break.empty()) std::abort();
    if (!record.chain_break.empty() && record.chain_break != before.error().message) std::abort();
    broken = !record.chain_break.empty();
  }

  const auto path = fuzz::empty_scratch_folder() / "audit.jsonl";
  test_support::write_file(path, text);
  auto log = audit::AuditLog::open(path);
  if (!log) std::abort();
  auto record = log->append(audit::Action::signed_in(), 1700000000000);
  if (!record) std::abort();

  const size_t newline = text.rfind('\n');
  const std::string whole = newline == std::string::npos ? std::string() : text.substr(0, newline + 1);
  const std::string after = test_support::read_text(path);
  if (after != whole + record->line + "\n") std::abort();
  if (before) {
    auto chain = audit::verify(after);
    if (!chain || *chain != *before + 1) std::abort();
  }
  return 0;
}
