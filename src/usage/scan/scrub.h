#pragma once

#include "usage/codex/codex.h"
#include "usage/sample/sample.h"

// Saved state read back from disk is outside input again: its free words go
// through the same word rules the parsers apply, so a tampered or older
// document cannot bring new words into the statistics.
namespace usage::scan {

// The five word fields of a detail (agent version, stop reason, speed,
// service tier, region), each when present; nothing else changes.
void scrub_detail(CallDetail& detail);

// A Codex parser state: its version and service tier, then the detail of
// every recent sample, oldest first.
void scrub_codex(codex::CodexParser& parser);

}  // namespace usage::scan
