// The reasons in words a relay link's failures are told with: the
// machines' one reading of ssh's words (host_client/link_words.h), and of
// what the far service answered once the link was up.
#include <fmt/format.h>

#include "host_client/link_words.h"
#include "korvaled/relayer/link.h"

namespace korvaled::relayer {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A shell's own words for the far program itself (sh, bash, zsh, cmd):
// "prog: not found", "prog: command not found", "prog: No such file or
// directory", "prog: cannot execute …", "'prog' is not recognized". Words
// of the far service about some other file do not count.
bool program_missing(std::string_view failure, std::string_view server) {
  const std::size_t slash = server.find_last_of('/');
  const std::string_view program = slash == std::string_view::npos ? server : server.substr(slash + 1);
  if (program.empty()) return false;
  for (const std::string_view after : {": not found", ": command not found", ": No such file or directory",
                                       ": cannot execute", ": Permission denied"}) {
    if (contains(failure, fmt::format("{}{}", program, after))) return true;
  }
  return contains(failure, fmt::format("'{}' is not recognized", program));
}

std::string update_words(std::string_view name) { return fmt::format("open Korvale to update {}", name); }

// The transport's own words once the link was up (host_client's texts of a
// pipe or connection that ended): no answer of the far service.
bool transport_words(std::string_view answer) {
  for (const std::string_view own : {"the remote host ", "the transport ", "connection closed", "i/o"}) {
    if (answer.starts_with(own)) return true;
  }
  return false;
}

}  // namespace

Explained explain_lost(std::string_view failure, std::string_view name) {
  if (contains(failure, host_wire::kReadOnly)) return {FailureKind::Driven, host_client::driven_words(name).why};
  if (contains(failure, "does not relay between machines") || contains(failure, "does not run the bridge")) {
    return {FailureKind::Outdated, update_words(name)};
  }
  // ssh's words (a host key, a login) are read as any failed connect's.
  const host_client::LinkWords words = host_client::link_words(failure, name);
  if (words.kind != host_client::LinkWords::Kind::Unreachable) return {FailureKind::Transient, words.why};
  // The far service's own refusal is said in its words.
  constexpr std::string_view kAnswered = "protocol error: ";
  if (failure.starts_with(kAnswered) && !transport_words(failure.substr(kAnswered.size()))) {
    return {FailureKind::Transient, std::string(failure.substr(kAnswered.size()))};
  }
  return {FailureKind::Transient, words.why};
}

Explained explain(const host_client::client::ClientError& error, std::string_view name, std::string_view server) {
  if (error.kind() == host_client::client::ClientError::Kind::RelayUnsupported) {
    return {FailureKind::Outdated, update_words(name)};
  }
  host_client::LinkWords words = host_client::link_words(error, name);
  using Words = host_client::LinkWords::Kind;
  switch (words.kind) {
    case Words::KeyChanged:
      return {FailureKind::KeyChanged, std::move(words.why)};
    case Words::KeyUnknown:
    case Words::SignIn:
    case Words::KeyRefused:
      return {FailureKind::NeedsUser, std::move(words.why)};
    case Words::KeyUnverified:
      return {FailureKind::KeyUnverified, std::move(words.why)};
    case Words::Driven:
      return {FailureKind::Driven, std::move(words.why)};
    case Words::ServiceSilent:
    case Words::Unreachable:
      break;
  }
  if (program_missing(error.text(), server)) {
    return {FailureKind::Outdated, update_words(name), host_client::Way::Answered, true};
  }
  if (words.kind == Words::ServiceSilent) {
    return {FailureKind::Transient, std::move(words.why), host_client::Way::Answered};
  }
  return {FailureKind::Transient, std::move(words.why), host_client::way_of(error)};
}

}  // namespace korvaled::relayer
