#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "korvaled/terminals/attention_port.h"
#include "platform/sys/fd.h"

// The attention record of one terminal: when KORVALE_ATTENTION_RECORD names
// a folder, a JSON-lines transcript of everything the terminal's attention
// tracker is fed, for debugging the attention rules. Transcripts hold what
// the terminal showed and what a person typed, so the folder is made private
// (0700) and each file readable by its owner only (0600).
namespace korvaled::terminals {

class RecordFile {
 public:
  // Creates the folder (and its missing parents) and the file
  // "<peer id, every other character as '-'>-<now_ms>.jsonl", truncating an
  // old one, and writes the kind line. Nothing when any step fails.
  static std::unique_ptr<RecordFile> open(const std::filesystem::path& folder, std::string_view peer_id,
                                          std::uint64_t now_ms, AttentionKind kind);

  // Appends one line and a line feed; write errors are ignored.
  void append(std::string_view line);

  const std::filesystem::path& path() const { return path_; }

 private:
  RecordFile(sys::Fd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  std::mutex mutex_;
  sys::Fd fd_;
  std::filesystem::path path_;
};

// The file name for a peer at a time.
std::string record_file_name(std::string_view peer_id, std::uint64_t now_ms);

}  // namespace korvaled::terminals
