// What the palette and an agent node's menu need of the canvas's agents:
// the agents it offers, doing what the user asked of one, and the roles and
// accounts the menu offers for a node.
//
// Abstract so the menus run in tests that record what was asked
// (testing::AgentMenuFake). The real implementation is canvas::ViewPort.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app_core/canvas/geometry.h"
#include "model/agent.h"
#include "model/node.h"

namespace korvale_desktop::canvas::surface {

// What the user asks of the canvas's agents.
namespace agent_action {
struct Add {
  model::node::AgentPreset preset;
  app_core::Point at;  // canvas units
  friend bool operator==(const Add&, const Add&) = default;
};
struct Restart {
  model::NodeId node;
  friend bool operator==(const Restart&, const Restart&) = default;
};
struct Stop {
  model::NodeId node;
  friend bool operator==(const Stop&, const Stop&) = default;
};
struct Switch {
  model::NodeId node;
  model::node::AgentPreset preset;
  friend bool operator==(const Switch&, const Switch&) = default;
};
// The first waiting question that a key answers (false: deny it): the
// node and question id of the first answerable row the list showed, if it
// showed one.
struct Answer {
  bool approve = true;
  std::optional<std::pair<model::NodeId, std::string>> shown;
  friend bool operator==(const Answer&, const Answer&) = default;
};
}  // namespace agent_action

// One change of an agent node's options: a flag flipped, or its role or
// model set (none: no role, the agent's default model).
namespace option_change {
struct Orchestrator {
  friend bool operator==(const Orchestrator&, const Orchestrator&) = default;
};
struct SkipPermissions {
  friend bool operator==(const SkipPermissions&, const SkipPermissions&) = default;
};
struct Role {
  std::optional<std::string> name;
  friend bool operator==(const Role&, const Role&) = default;
};
struct Model {
  std::optional<std::string> name;
  friend bool operator==(const Model&, const Model&) = default;
};
}  // namespace option_change
struct AgentOptionChange : std::variant<option_change::Orchestrator, option_change::SkipPermissions,
                                        option_change::Role, option_change::Model> {
  using variant::variant;
};

namespace agent_action {
struct SetOption {
  model::NodeId node;
  AgentOptionChange change;
  friend bool operator==(const SetOption&, const SetOption&) = default;
};
// The account the agent signs in with; none: this computer's own sign-in.
struct SetAccount {
  model::NodeId node;
  std::optional<std::string> account;
  friend bool operator==(const SetAccount&, const SetAccount&) = default;
};
// Restarts the agent on the next key of its account's pool.
struct NextKey {
  model::NodeId node;
  friend bool operator==(const NextKey&, const NextKey&) = default;
};
}  // namespace agent_action
struct AgentAction : std::variant<agent_action::Add, agent_action::Restart, agent_action::Stop, agent_action::Switch,
                                  agent_action::Answer, agent_action::SetOption, agent_action::SetAccount,
                                  agent_action::NextKey> {
  using variant::variant;
};

// What an agent node's menu offers beyond the node itself: the roles of the
// role library, whether the node's role keeps its permission prompts, the
// models its program may use and the accounts it can sign in with.
struct AgentChoices {
  std::vector<std::string> roles;  // in the library's order
  // The node's role starts it read-only or never skips its prompts.
  bool role_always_asks = false;
  // Those its manifest lists that the policies in force allow, in manifest
  // order; none: no Model block.
  std::vector<std::string> models;
  // The program's manifest has accounts.
  bool accounts = false;
  struct Account {
    std::string id;
    std::string label;
    friend bool operator==(const Account&, const Account&) = default;
  };
  std::vector<Account> account_list;  // those fitting the program, in the store's order
  // The pool key the terminal runs on: its number from 1 and the pool's size.
  struct Key {
    uint32_t position = 0;
    uint32_t keys = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  std::optional<Key> key_in_use;
  friend bool operator==(const AgentChoices&, const AgentChoices&) = default;
};

class AgentMenuPort {
 public:
  virtual ~AgentMenuPort() = default;

  // Every agent the canvas knows, with whether its machine can run it.
  virtual std::vector<std::pair<model::node::AgentPreset, bool>> offered_agents() = 0;
  // Does what the user asked of an agent; the text to show, if any.
  virtual std::optional<std::string> agent(AgentAction action) = 0;
  // The roles and accounts an agent node's menu offers.
  virtual AgentChoices agent_choices(const model::StoredNode& node) = 0;
};

}  // namespace korvale_desktop::canvas::surface
