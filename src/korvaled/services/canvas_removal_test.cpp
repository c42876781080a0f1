/*
 * Runs remove_canvas against in-memory callbacks and checks which terminals it closes, which peers
 * it forgets and what it does with the canvas and its copy. World holds the starting terminals and
 * records what the callbacks are asked to do. A test calls remove_canvas with the lambdas from
 * parts() and then compares the records. Closed terminals vanish from the next listing, so a
 * second removal on the same World sees what the first one left.
 */
#include "korvaled/services/canvas_removal.h"

#include <gtest/gtest.h>

#include <set>

namespace korvaled::services::canvas_removal {
namespace {

namespace terminal = host_wire::terminal;

terminal::TerminalInfo info(std::uint64_t id, std::string peer, bool running) {
  terminal::TerminalInfo out;
  out.terminal_id = id;
  out.peer_id = std::move(peer);
  if (!running) out.status = terminal::status::Completed{0};
  return out;
}

struct World {
  // Ids 1 to 3 belong to canvas c1 of w1. Id 4 would be caught by a bare prefix match, since
  // "w1:c10" begins with "w1:c1"; id 5 differs only in the workspace, and id 6 has no canvas in
  // its name.
  std::vector<terminal::TerminalInfo> terminals = {
      info(1, "w1:c1:1", true),  info(2, "w1:c1@l2:7", true), info(3, "w1:c1:9", false),
      info(4, "w1:c10:1", true), info(5, "w2:c1:1", true),    info(6, "plain-shell", true),
  };
  std::set<std::uint64_t> closed;
  std::vector<std::string> forgotten;
  std::vector<std::string> canvases;
  std::vector<std::string> copies;

  // The lambdas capture this, so the World has to outlive the Parts built from it.
  Parts parts() {
    return Parts{
        .terminals =
            [this] {
              std::vector<terminal::TerminalInfo> left;
              for (const auto& t : terminals) {
                if (!closed.contains(t.terminal_id)) left.push_back(t);
              }
              return left;
            },
        .close = [this](std::uint64_t id) -> ports::PortResult<void> {
          // Id 3 is listed but fails to close, so it never enters closed and later listings still
          // show it.
          if (id == 3) return std::unexpected(ports::internal("already gone"));
          closed.insert(id);
          return {};
        },
        .forget_terminal = [this](const std::string& peer) { forgotten.push_back(peer); },
        .forget_canvas = [this](const std::string& w, const std::string& c) { canvases.push_back(w + "/" + c); },
        .remove_copy = [this](const std::string& id) -> ports::PortResult<bool> {
          copies.push_back(id);
          return false;
        },
    };
  }
};

TEST(CanvasRemoval, ClosesEveryLayersTerminalsOfThatCanvasOnly) {
  World world;
  EXPECT_EQ(remove_canvas(world.parts(), "w1", "c1", std::string("doc-1")), 2u);
  EXPECT_EQ(world.closed, (std::set<std::uint64_t>{1, 2}));
  // The peer of id 3 is forgotten too, although its close failed and it is missing from the count
  // of 2.
  EXPECT_EQ(world.forgotten, (std::vector<std::string>{"w1:c1:1", "w1:c1@l2:7", "w1:c1:9"}));
  EXPECT_EQ(world.canvases, std::vector<std::string>{"w1/c1"});
  EXPECT_EQ(world.copies, std::vector<std::string>{"doc-1"});
  // A second removal finds only the terminal that would not close.
  EXPECT_EQ(remove_canvas(world.parts(), "w1", "c1", std::nullopt), 0u);
  // Without a document id no copy is removed, so the single entry is still the one from the first
  // call.
  EXPECT_EQ(world.copies.size(), 1u);
}

TEST(CanvasRemoval, ABadDocumentIdIsRefusedBeforeAnythingIsTouched) {
  World world;
  EXPECT_EQ(remove_canvas(world.parts(), "w1", "c1", std::string("../x")).error(),
            ports::invalid_request("not a workspace id: \"../x\""));
  EXPECT_TRUE(world.closed.empty());
  EXPECT_TRUE(world.forgotten.empty());
  EXPECT_TRUE(world.canvases.empty());
}

}  // namespace
}  // namespace korvaled::services::canvas_removal
