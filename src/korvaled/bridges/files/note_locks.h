#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

// One lock per note file, shared by the desktops' note requests and the
// agents' note writes, so that a revision check and the write it allows
// happen with no other writer in between.
namespace korvaled::bridges {

class NoteLocks {
 public:
  // Holds the note's lock while it lives.
  std::unique_lock<std::mutex> hold(const std::filesystem::path& file);

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<std::mutex>> locks_;
};

}  // namespace korvaled::bridges
