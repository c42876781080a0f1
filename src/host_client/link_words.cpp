#include "host_client/link_words.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "host_client/remote.h"
#include "platform/text/utf8.h"

namespace host_client {
namespace {

using Kind = LinkWords::Kind;

// ssh's own lines (OpenSSH, C locale, log level DEBUG1) for the keys of a
// login: each names the key as "<file or agent comment> <TYPE>
// SHA256:<fingerprint>", then where it came from ("explicit", "agent").
constexpr std::string_view kOffered = "Offering public key: ";
constexpr std::string_view kAccepted = "Server accepts key: ";
// A key file ssh looks for; without a fingerprint, it is not there.
constexpr std::string_view kWillAttempt = "Will attempt key: ";

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

struct SshKey {
  std::string name;  // the file, or the agent's comment
  std::string type;
  std::string fingerprint;  // none: ssh found no such key
  bool agent = false;

  std::string text() const {
    if (fingerprint.empty()) return name;
    return fmt::format("{} ({} {}{})", name, type, fingerprint, agent ? ", in ssh-agent" : "");
  }
};

// The keys ssh named after `prefix`, each once, in its order.
std::vector<SshKey> keys_after(std::string_view text, std::string_view prefix) {
  std::vector<SshKey> keys;
  for (const std::string_view line : lines_of(text)) {
    const std::size_t at = line.find(prefix);
    if (at == std::string_view::npos) continue;
    const auto words = words_of(line.substr(at + prefix.size()));
    SshKey key;
    std::size_t print = words.size();
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i].starts_with("SHA256:") || words[i].starts_with("MD5:")) print = i;
    }
    // A fingerprint with nothing before it names no key.
    if (print == 0) continue;
    // "<name> <TYPE> <fingerprint> <source>…": the name may hold blanks.
    const std::size_t name_end = print < words.size() && print > 0 ? print - 1 : words.size();
    for (std::size_t i = 0; i < name_end; ++i) {
      if (i > 0) key.name += ' ';
      key.name += words[i];
    }
    if (print < words.size()) {
      key.type = std::string(words[print - 1]);
      key.fingerprint = std::string(words[print]);
      for (std::size_t i = print + 1; i < words.size(); ++i) key.agent = key.agent || words[i] == "agent";
    } else if (!words.empty() && (words.back() == "explicit" || words.back() == "agent")) {
      // "Will attempt key: /path  explicit": a file that is not there.
      key.name = std::string(words.front());
    }
    if (key.name.empty()) continue;
    const bool seen = std::any_of(keys.begin(), keys.end(), [&](const SshKey& k) { return k.name == key.name; });
    if (!seen) keys.push_back(std::move(key));
  }
  return keys;
}

std::string listed(const std::vector<SshKey>& keys) {
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += i + 1 == keys.size() ? " and " : ", ";
    out += keys[i].text();
  }
  return out;
}

// ssh's word that the machine took none of the login's ways: which key it
// took but could not use (locked), which it was offered and refused, or that
// there was none to offer.
LinkWords refused_login(std::string_view failure, std::string_view name) {
  const auto accepted = keys_after(failure, kAccepted);
  if (!accepted.empty()) {
    return {Kind::SignIn,
            fmt::format("waiting for sign-in to {}: it takes the key {}, which is locked with a pass phrase. Korvale "
                        "asks for it while Korvale is open; or add the key to ssh-agent with ssh-add",
                        name, accepted.front().text())};
  }
  const auto offered = keys_after(failure, kOffered);
  if (!offered.empty()) {
    return {Kind::KeyRefused,
            fmt::format("{} refused this computer's key{} {}. Add the public key (the .pub file beside it) to "
                        "~/.ssh/authorized_keys on {}, or name a key it takes with IdentityFile in ~/.ssh/config; "
                        "Korvale tries again by itself",
                        name, offered.size() == 1 ? "" : "s", listed(offered), name)};
  }
  std::vector<SshKey> missing = keys_after(failure, kWillAttempt);
  std::erase_if(missing, [](const SshKey& key) { return !key.fingerprint.empty(); });
  if (!missing.empty()) {
    return {Kind::KeyRefused,
            fmt::format("{} refused the sign-in: this computer had no key to offer it ({} {} not there). Make one "
                        "with ssh-keygen and add its public key to ~/.ssh/authorized_keys on {}",
                        name, listed(missing), missing.size() == 1 ? "is" : "are", name)};
  }
  return {Kind::KeyRefused,
          fmt::format("{} refused this computer's key. Add this computer's public key (~/.ssh/id_ed25519.pub, say) "
                      "to ~/.ssh/authorized_keys on {}; Korvale tries again by itself",
                      name, name)};
}

// The word after a fingerprint line ("The fingerprint for the ED25519 key
// sent by the remote host is" then "SHA256:….") that names the new key.
std::optional<std::string> new_key_fingerprint(std::string_view ssh_stderr) {
  const auto lines = lines_of(ssh_stderr);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (::text::trim(lines[i]).find("The fingerprint for the ") != 0) continue;
    for (std::size_t j = i; j < lines.size() && j <= i + 1; ++j) {
      for (std::string_view word : words_of(lines[j])) {
        if (!word.starts_with("SHA256:")) continue;
        while (word.ends_with('.')) word.remove_suffix(1);
        return std::string(word);
      }
    }
  }
  return std::nullopt;
}

// ssh's own step for forgetting the old key: the line after "remove with:"
// ("ssh-keygen -f "/home/me/.ssh/known_hosts" -R "[host]:2222""), which
// names the very file ssh read it from.
std::optional<std::string> forget_step(std::string_view ssh_stderr) {
  const auto lines = lines_of(ssh_stderr);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (::text::trim(lines[i]) != "remove with:") continue;
    const std::string_view step = ::text::trim(lines[i + 1]);
    if (step.starts_with("ssh-keygen ")) return std::string(step);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> changed_key_advice(std::string_view ssh_stderr) {
  if (ssh_stderr.find("REMOTE HOST IDENTIFICATION HAS CHANGED") == std::string_view::npos) return std::nullopt;
  const auto host = remote::line_field(ssh_stderr, "Host key for ", " has changed");
  const auto key_type = remote::line_field(ssh_stderr, "The fingerprint for the ", " key");
  const auto fingerprint = new_key_fingerprint(ssh_stderr);
  std::string who = "The host";
  if (host) {
    who = *host;
    if (host->starts_with('[')) {
      if (const std::size_t close = host->find("]:"); close != std::string::npos) {
        who = fmt::format("{} (port {})", host->substr(1, close - 1), host->substr(close + 2));
      }
    }
  }
  std::string advice = fmt::format(
      "{} {}, so ssh refused to connect. That happens when the machine was reinstalled or its name now leads to "
      "another machine, but it can also mean someone is intercepting the connection.",
      who, remote::kChangedKeyWords);
  if (fingerprint) {
    const std::string file = key_type == "RSA"     ? "ssh_host_rsa_key.pub"
                             : key_type == "ECDSA" ? "ssh_host_ecdsa_key.pub"
                                                   : "ssh_host_ed25519_key.pub";
    advice += fmt::format(" Check on the host: ssh-keygen -lf /etc/ssh/{} should print {}.", file, *fingerprint);
  }
  std::optional<std::string> step = forget_step(ssh_stderr);
  if (!step && host) step = fmt::format("ssh-keygen -R \"{}\"", *host);
  if (step) advice += fmt::format(" If it does, forget the old key here with {}, then try again.", *step);
  return advice;
}

LinkWords link_words(std::string_view failure, std::string_view name) {
  return link_words(client::ClientError::host(std::string(failure)), name);
}

LinkWords link_words(const client::ClientError& error, std::string_view name) {
  const std::string failure = error.text();
  const auto has = [&](std::string_view part) { return failure.find(part) != std::string::npos; };
  // Said before any login: whatever ran after one cannot have made them.
  if (has(remote::kChangedKeyWords)) return {Kind::KeyChanged, failure};
  if (auto advice = changed_key_advice(failure)) return {Kind::KeyChanged, std::move(*advice)};
  if (has("host key is known for") && has("you have requested strict checking")) {
    return {Kind::KeyUnknown, fmt::format("the host key of {} is not known yet: open Korvale to connect to it once", name)};
  }
  if (has("Host key verification failed")) {
    return {Kind::KeyUnverified,
            fmt::format("the host key of {} could not be verified: check it before connecting (Korvale won't connect "
                        "to it)",
                        name)};
  }
  // The login was taken: the machine is there, its service is not, whatever
  // the far side printed after.
  if (error.after_login()) {
    return {Kind::ServiceSilent, fmt::format("signed in to {}, but its Korvale service did not answer", name)};
  }
  if (has("Permission denied (") || has("Too many authentication failures")) return refused_login(failure, name);
  return unreachable_words(name);
}

LinkWords unreachable_words(std::string_view name) {
  return {Kind::Unreachable, fmt::format("{} can't be reached now", name)};
}

LinkWords driven_words(std::string_view name) {
  return {Kind::Driven,
          fmt::format("another desktop took {0} over: tasks with agents on {0} wait until it lets go", name)};
}

LinkWords taken_over_here(std::string_view waiting_for) {
  return {Kind::Driven,
          fmt::format("another desktop took this machine over: tasks for {} wait until it lets go", waiting_for)};
}

}  // namespace host_client
