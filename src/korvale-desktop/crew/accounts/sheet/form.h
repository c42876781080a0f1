// The add form read into what the accounts store's `add` takes, and the
// texts the sheet shows about adding and removing. No secret is ever part
// of a text here: messages name accounts by their label only.
//
//   auto request = accounts::read_form(form);    // or the refusal (NoKeys, NoToken)
//   accounts::add(request->preset, request->label, request->credential, std::move(request->secrets));
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "agents/accounts/account.h"
#include "korvale-desktop/crew/accounts/accounts.h"
#include "korvale-desktop/crew/accounts/sheet/offers.h"
#include "model/agent.h"

namespace korvale_desktop::crew::accounts {

inline constexpr std::string_view kNoReply = "The keychain could not be reached; try again.";

// The form as typed.
struct FormInput {
  model::node::AgentPreset preset;
  CredentialKind kind = CredentialKind::OwnFolder;
  bool rotate_on_limit = true;
  std::string_view name;
  std::string_view keys;
  std::string_view base_url;
  std::string_view token;
};

struct AddRequest {
  model::node::AgentPreset preset;
  std::string label;
  agents::accounts::Credential credential;
  std::vector<std::string> secrets;  // the pool's keys in typed order, or the endpoint's token
};

// The account to add, or the refusal the form gives before the store is
// asked: no key pasted, or an endpoint without its token (asked before the
// address). A blank name becomes the agent's label and the kind's chip
// label in parentheses.
std::expected<AddRequest, ChangeError> read_form(const FormInput& form);

// The pasted keys: the text cut at every run of white space, no empty piece.
std::vector<std::string> split_keys(std::string_view text);

// What adding the account did, and what is left to do: the program's only
// account is the one its new agents start on by themselves; among several,
// the user chooses on each agent. An own folder's agent signs in there once.
// `program`: the program's name ("Claude Code").
std::string added_message(const agents::accounts::AgentAccount& account, std::string_view program, bool only_one);
std::string removed_message(std::string_view label);
// The question under the list while a row is armed for removal.
std::string removal_prompt(const agents::accounts::AgentAccount& account);

}  // namespace korvale_desktop::crew::accounts
