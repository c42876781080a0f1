/*
 * Passes git calls from the lookup and the squash search on to the runner, and checks branch names
 * before they become refs. Callers hold a GitPort, either the shared one from live_git or a
 * substitute, and hand it a runner with each call. run adds the shared rule that a non-zero exit
 * is an error and that output comes back trimmed.
 */
#include "usage_squash/git_port.h"

#include <fmt/format.h>

#include "platform/text/utf8.h"

namespace usage_squash {

namespace {

class LiveGit final : public GitPort {
 public:
  std::expected<layers::git::GitOutput, layers::git::GitError> output(const layers::git::Git& git,
                                                                      const std::vector<std::string>& args) override {
    return git.output(args);
  }
  std::expected<std::string, layers::git::BytesError> output_bytes(const layers::git::Git& git,
                                                                  const std::vector<std::string>& args,
                                                                  std::uint64_t limit) override {
    return git.output_bytes(args, limit);
  }
};

}  // namespace

GitPort& live_git() {
  static LiveGit port;
  return port;
}

std::expected<std::string, layers::git::GitError> run(GitPort& port, const layers::git::Git& git,
                                                      const std::vector<std::string>& args) {
  auto out = port.output(git, args);
  if (!out) return std::unexpected(std::move(out.error()));
  if (!out->success) {
    return std::unexpected(
        layers::git::GitError{fmt::format("{}", fmt::join(args, " ")), std::string(text::trim(out->stderr_text))});
  }
  return std::string(text::trim(out->stdout_text));
}

bool is_branch_name(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.front() == '/' || name.back() == '/' || name.back() == '.') {
    return false;
  }
  if (name == "@" || name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos ||
      name.find("//") != std::string_view::npos) {
    return false;
  }
  for (const char c : name) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be -61 and count as a control
    // character; the cast keeps non-ASCII names valid.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
    switch (c) {
      case ' ': case '~': case '^': case ':': case '?': case '*': case '[': case '\\':
        return false;
      default:
        break;
    }
  }
  size_t at = 0;
  // Checks each part between slashes: "feat/.x" fails on its second part and "a.lock/b" on its
  // first. The last part ends at name.size(), so at then passes the size and the loop stops.
  while (at <= name.size()) {
    size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    if (part.starts_with('.') || part.ends_with(".lock")) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace usage_squash
