// Any byte sequence as an agent's transcript file, in Claude Code's and in
// Codex's folder layout. Nothing may crash or hang, at most one session is
// found in a file, and the first prompt shown is one line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "korvale-desktop/canvas/agent_sheet/session_finder.h"

namespace {

namespace fs = std::filesystem;
namespace sheet = korvale_desktop::canvas::agent_sheet;

const fs::path& root() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "korvale-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return folder;
}

void write(const fs::path& file, const uint8_t* data, size_t size) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void check(const std::vector<sheet::SessionSummary>& found) {
  if (found.size() > 1) std::abort();
  for (const auto& s : found) {
    if (s.first_prompt.find('\n') != std::string::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path claude = root() / "claude";
  const fs::path codex = root() / "codex";
  write(claude / "-work-proj" / "s.jsonl", data, size);
  write(codex / "2026" / "12" / "19" / "rollout-s.jsonl", data, size);
  check(sheet::find_sessions({{{claude, sheet::TranscriptKind::Claude}}, sheet::TranscriptKind::Claude, "/work/proj"}));
  check(sheet::find_sessions({{{codex, sheet::TranscriptKind::Codex}}, sheet::TranscriptKind::Codex, "/work/proj"}));
  return 0;
}
