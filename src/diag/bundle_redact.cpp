// The redaction of the support text: plain scans, no regular expressions,
// so a long log line costs linear time and no recursion.
#include <array>
#include <cctype>

#include "diag/bundle.h"
#include "platform/text/utf8.h"

namespace diag::bundle {

namespace {

bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool lower_eq(char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }

bool starts_with_nocase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (!lower_eq(text[at + i], word[i])) return false;
  }
  return true;
}

std::string replace_all(std::string_view text, std::string_view needle, std::string_view with, bool whole_word) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t found = text.find(needle, at);
    if (found == std::string_view::npos) break;
    const size_t end = found + needle.size();
    const bool bounded = !whole_word || ((found == 0 || !alnum(text[found - 1])) && (end == text.size() || !alnum(text[end])));
    out.append(text.substr(at, found - at));
    if (bounded) {
      out.append(with);
    } else {
      out.append(needle);
    }
    at = end;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

bool local_char(char c) { return alnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-'; }
bool domain_char(char c) { return alnum(c) || c == '.' || c == '-'; }

std::string without_emails(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
    if (at < copied) continue;
    size_t begin = at;
    while (begin > copied && local_char(text[begin - 1])) --begin;
    size_t end = at + 1;
    while (end < text.size() && domain_char(text[end])) ++end;
    while (end > at + 1 && (text[end - 1] == '.' || text[end - 1] == '-')) --end;
    const std::string_view domain = text.substr(at + 1, end - at - 1);
    const size_t dot = domain.find('.');
    if (begin == at || dot == std::string_view::npos || dot == 0 || dot + 1 == domain.size()) continue;
    out.append(text.substr(copied, begin - copied));
    out.append("<email>");
    copied = end;
    at = end - 1;
  }
  out.append(text.substr(copied));
  return out;
}

bool value_char(char c) { return alnum(c) || c == '+' || c == '/' || c == '=' || c == '_' || c == '-'; }
bool bearer_char(char c) { return value_char(c) || c == '.' || c == '~'; }
bool key_char(char c) { return alnum(c) || c == '_' || c == '-'; }

size_t run_of(std::string_view text, size_t at, bool (*accept)(char)) {
  size_t end = at;
  while (end < text.size() && accept(text[end])) ++end;
  return end - at;
}

constexpr std::array<std::string_view, 7> kKeyPrefixes = {"sk-", "ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_"};
constexpr std::array<std::string_view, 3> kSecretNames = {"key", "token", "secret"};
constexpr size_t kLongValue = 16;

// Where a secret value starts after a name at `name_end`: quotes and blanks,
// then "=" or ":", then quotes and blanks. npos when no assignment follows.
size_t value_after(std::string_view text, size_t name_end) {
  size_t at = name_end;
  while (at < text.size() && key_char(text[at])) ++at;  // the rest of the name: "token_id", "keys"
  while (at < text.size() && (text[at] == '"' || text[at] == '\'' || text[at] == ' ')) ++at;
  if (at == text.size() || (text[at] != '=' && text[at] != ':')) return std::string_view::npos;
  ++at;
  while (at < text.size() && (text[at] == '"' || text[at] == '\'' || text[at] == ' ')) ++at;
  return at;
}

std::string without_tokens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const bool word_start = at == 0 || !key_char(text[at - 1]);
    if (word_start && starts_with_nocase(text, at, "bearer ")) {
      size_t value = at + 7;
      while (value < text.size() && text[value] == ' ') ++value;
      const size_t length = run_of(text, value, bearer_char);
      if (length >= 8) {
        out.append(text.substr(at, value - at));
        out.append("<redacted>");
        at = value + length;
        continue;
      }
    }
    if (word_start) {
      bool replaced = false;
      for (auto prefix : kKeyPrefixes) {
        if (!text.substr(at).starts_with(prefix)) continue;
        const size_t length = run_of(text, at + prefix.size(), key_char);
        if (length < 8) continue;
        out.append("<key>");
        at += prefix.size() + length;
        replaced = true;
        break;
      }
      if (replaced) continue;
    }
    bool redacted = false;
    for (auto name : kSecretNames) {
      if (!starts_with_nocase(text, at, name)) continue;
      const size_t value = value_after(text, at + name.size());
      if (value == std::string_view::npos) continue;
      const size_t length = run_of(text, value, value_char);
      if (length < kLongValue) continue;
      out.append(text.substr(at, value - at));
      out.append("<redacted>");
      at = value + length;
      redacted = true;
      break;
    }
    if (redacted) continue;
    out.push_back(text[at]);
    ++at;
  }
  return out;
}

std::optional<std::string> usable(const char* value, size_t at_least) {
  if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
  std::string text(value);
  if (text.size() < at_least) return std::nullopt;
  return text;
}

}  // namespace

Redaction Redaction::from_env(const std::function<const char*(const char* name)>& lookup) {
  Redaction redaction;
  const auto valid = [&](const char* name) -> const char* {
    const char* value = lookup(name);
    return value != nullptr && text::is_valid_utf8(value) ? value : nullptr;
  };
  const char* home = valid("USERPROFILE");
  if (home == nullptr) home = valid("HOME");
  redaction.home = usable(home, 4);
  const char* user = valid("USERNAME");
  if (user == nullptr) user = valid("USER");
  redaction.user = usable(user, 3);
  return redaction;
}

std::string redact(std::string_view text, const Redaction& redaction) {
  // Addresses first: a user name inside one must not split it.
  std::string out = without_emails(text);
  if (redaction.home && !redaction.home->empty()) out = replace_all(out, *redaction.home, "~", false);
  if (redaction.user && !redaction.user->empty()) out = replace_all(out, *redaction.user, "<user>", true);
  return without_tokens(out);
}

}  // namespace diag::bundle
