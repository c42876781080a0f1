#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/head_mark.h"
#include "korvaled/ports/port_result.h"

// The checkouts a desktop watches over its connection (checkout_watch): each
// project folder's git folders and the head mark last told of it. The
// connection looks before every bridge_outbox answer, and tells of a move
// ahead of the answer, so an item listed there is never newer than what the
// desktop heard. Touched by the connection's reading loop only.
//
//   watches.watch(root, folder);                       // at checkout_watch
//   for (auto& root : watches.moved()) push(CheckoutMoved{root});   // then the outbox answer
namespace korvaled::server {

class CheckoutWatches {
 public:
  // Enough for every canvas of a desktop; each costs a few small reads an
  // outbox answer.
  static constexpr std::size_t kMost = 32;

  // Watches the checkout at `folder` (the resolved project folder of `root`)
  // from its mark now. Refused (not_found) when it is no checkout or too
  // many are watched; watching a root again starts it afresh.
  ports::PortResult<void> watch(const std::string& root, const std::filesystem::path& folder);
  // The roots whose checkout moved since last told, in name order; their
  // marks now count as told.
  std::vector<std::string> moved();

 private:
  struct Watched {
    files::GitDirs dirs;
    std::optional<std::string> mark;
  };
  std::map<std::string, Watched> watched_;
};

}  // namespace korvaled::server
