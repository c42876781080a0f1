/*
 * Turns the typed form into one request for the accounts store and writes the sentences shown
 * after an add and around a removal. read_form trims the texts, passes a key list through
 * split_keys and takes the pool's size from the pieces it gets back. It refuses only what is
 * missing; how many keys, how long they are and what an address looks like is left to the store.
 */
#include "korvale-desktop/crew/accounts/sheet/form.h"

#include <fmt/format.h>

#include "platform/text/utf8.h"

namespace korvale_desktop::crew::accounts {

namespace accounts = agents::accounts;

std::vector<std::string> split_keys(std::string_view text) {
  std::vector<std::string> keys;
  std::string piece;
  // Each step is as long as the code point just read, since a space may take several bytes: a
  // no-break space is two in UTF-8.
  for (size_t at = 0; at < text.size();) {
    const text::Decoded d = text::decode(text, at);
    // Bytes that don't decode go into the key as they stand, so nothing pasted is dropped without
    // a word.
    if (d.code_point != text::kInvalid && text::is_space(d.code_point)) {
      if (!piece.empty()) keys.push_back(std::exchange(piece, {}));
    } else {
      piece.append(text.substr(at, d.length));
    }
    at += d.length;
  }
  // Text that doesn't end in white space still has its last key waiting here.
  if (!piece.empty()) keys.push_back(std::move(piece));
  return keys;
}

std::expected<AddRequest, ChangeError> read_form(const FormInput& form) {
  AddRequest request{.preset = form.preset, .label = std::string(text::trim(form.name)), .credential = {}, .secrets = {}};
  if (request.label.empty()) request.label = fmt::format("{} ({})", form.preset.label(), chip_label(form.kind));
  switch (form.kind) {
    case CredentialKind::KeyPool: {
      request.secrets = split_keys(form.keys);
      if (request.secrets.empty()) return std::unexpected(ChangeError(ChangeError::Kind::NoKeys));
      // Counted from the split list, so the pool's number and the secrets handed over agree: "a1
      // b2" gives 2.
      request.credential =
          accounts::KeyPool{.keys = static_cast<uint32_t>(request.secrets.size()), .rotate_on_limit = form.rotate_on_limit};
      break;
    }
    case CredentialKind::Endpoint: {
      const std::string_view token = text::trim(form.token);
      if (token.empty()) return std::unexpected(ChangeError(ChangeError::Kind::NoToken));
      request.credential = accounts::Endpoint{.base_url = std::string(text::trim(form.base_url))};
      // Copied, because token is only a view of the caller's text and the request outlives it.
      request.secrets.emplace_back(token);
      break;
    }
    case CredentialKind::OwnFolder: request.credential = accounts::OwnFolder{}; break;
  }
  return request;
}

std::string added_message(const accounts::AgentAccount& account, std::string_view program, bool only_one) {
  const bool folder = std::holds_alternative<accounts::OwnFolder>(account.credential);
  if (only_one) {
    return fmt::format(
        "Added {}. New {} agents start on it{}; for one already on the canvas, right-click it → "
        "Account.",
        account.label, program, folder ? " (sign in there once)" : "");
  }
  return fmt::format(
      "Added {}. New {} agents start on this computer's sign-in: choose an account on each "
      "(right-click → Account){}.",
      account.label, program, folder ? " and sign in there once" : "");
}

std::string removed_message(std::string_view label) { return fmt::format("Removed {}.", label); }

std::string removal_prompt(const accounts::AgentAccount& account) {
  if (std::holds_alternative<accounts::OwnFolder>(account.credential)) {
    return fmt::format(
        "Remove {}? Agents on it go back to this computer's sign-in; its folder (login and history) stays.",
        account.label);
  }
  return fmt::format("Remove {}? Its keys leave the keychain; agents on it go back to this computer's sign-in.",
                     account.label);
}

}  // namespace korvale_desktop::crew::accounts
