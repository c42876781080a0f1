/*
 * Answers one project file request from a desktop. handle finds the request's root, project
 * resolves it and checks it against the allowed roots, and answer then runs the matching operation
 * of the file library in that folder. Library failures become replies through error, and the
 * finished reply is measured before it is returned. The folder check has to come first, because
 * answer and share use the folder they are given without checking it against the roots.
 */
#include "korvaled/services/project_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "files/project.h"
#include "files/shared.h"
#include "korvaled/services/directories.h"
#include "platform/base64/base64.h"
#include "platform/json/json.h"
#include "platform/sys/error.h"

namespace korvaled::services::project_files {

namespace {

namespace fs = std::filesystem;
namespace req = host_wire::files::request;
namespace rep = host_wire::files::reply;
using host_wire::files::Reply;

Reply refused(std::string message) { return rep::Refused{std::move(message)}; }

// Turns the text of a root into a real folder path, or a refusal to send back. Each step relies on
// the one before: "~" is expanded before the test for an absolute path, and links are resolved
// before the roots are compared.
std::expected<fs::path, Reply> project(const std::string& root, const std::vector<fs::path>& roots,
                                       const std::optional<std::string>& home) {
  const std::string folder = expanded(root, home);
  // Also catches a "~" that was not expanded, as in "~bob/x" or when no home is known.
  if (folder.empty() || folder.front() != '/')
    return std::unexpected(refused("the project folder is not an absolute path"));
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) {
    return std::unexpected(refused("the project folder can't be opened: " + sys::Error::last().text()));
  }
  fs::path canonical(resolved);
  std::free(resolved);
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(refused("the project folder is not a folder"));
  }
  // Checked on the resolved path, so a link that sits inside a root but leads elsewhere is
  // refused.
  if (!directories::inside(canonical, roots)) {
    return std::unexpected(refused("the project folder is outside the folders this host allows"));
  }
  return canonical;
}

// Runs on_value with the result on success and otherwise turns the failure into a reply, so that
// each operation below only has to spell out its success case.
template <typename T>
Reply or_error(std::expected<T, files::FilesError> outcome, auto&& on_value) {
  if (!outcome) return error(outcome.error());
  return on_value(std::move(*outcome));
}

// Visits the request and picks the operation at compile time from its type. The folder must
// already have passed project().
Reply answer(const fs::path& folder, host_wire::files::Request& request) {
  const files::Project p{folder};
  return std::visit(
      [&](auto& r) -> Reply {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, req::List>) {
          return or_error(p.list(r.dir), [](files::Listing listing) -> Reply {
            rep::Listing out;
            out.truncated = listing.truncated;
            for (auto& e : listing.entries) out.entries.push_back({std::move(e.name), std::move(e.path), e.dir});
            return out;
          });
        } else if constexpr (std::is_same_v<R, req::Badges>) {
          rep::Badges out;
          for (const auto& [path, badge] : p.badges()) {
            // Past 5000 badges the rest are dropped and the reply carries no sign of it; the first
            // ones in byte order are kept.
            if (out.badges.size() >= kBadgeLimit) break;  // the map is in byte order
            out.badges.push_back({path, std::string(files::letter(badge))});
          }
          return out;
        } else if constexpr (std::is_same_v<R, req::Read>) {
          return or_error(p.read(r.path), [&](files::TextFile text) -> Reply {
            if (text.text.size() > kTextLimit) return refused(r.path + " is larger than 512 KiB; open it on the host");
            return rep::Text{std::move(text.text), std::move(text.revision)};
          });
        } else if constexpr (std::is_same_v<R, req::Write>) {
          // Tested before the write, so content that is too long leaves the file on disk
          // untouched.
          if (r.content.size() > kTextLimit) return refused(r.path + " would be larger than 512 KiB");
          return or_error(p.write(r.path, r.content, r.revision),
                          [](std::string revision) -> Reply { return rep::Written{std::move(revision)}; });
        } else if constexpr (std::is_same_v<R, req::Diff>) {
          return or_error(p.diff(r.path, r.staged), [&](std::string text) -> Reply {
            if (text.size() > kTextLimit)
              return refused("the diff of " + r.path + " is larger than 512 KiB; see it on the host");
            return rep::Diff{std::move(text)};
          });
        } else if constexpr (std::is_same_v<R, req::Stage>) {
          if (auto done = p.stage(r.path); !done) return error(done.error());
          return rep::Done{};
        } else if constexpr (std::is_same_v<R, req::Unstage>) {
          if (auto done = p.unstage(r.path); !done) return error(done.error());
          return rep::Done{};
        } else if constexpr (std::is_same_v<R, req::Share>) {
          return share(folder, r.upload, r.name, r.offset, r.data, r.last);
        } else if constexpr (std::is_same_v<R, req::ReadBytes>) {
          // kTextLimit is the length of one piece here, not a limit on the file; larger files are
          // fetched by raising the offset. A full piece of 524,288 bytes becomes 699,052
          // characters of base64, which still fits under kReplyLimit.
          return or_error(p.read_bytes(r.path, r.offset, kTextLimit, r.known), [](files::FileBytes bytes) -> Reply {
            return rep::Bytes{base64::encode(bytes.data), bytes.size, std::move(bytes.revision)};
          });
        } else if constexpr (std::is_same_v<R, req::Unshare>) {
          if (auto removed = files::shared::remove(folder, r.path); !removed) return refused(removed.error().text());
          return rep::Done{};
        } else if constexpr (std::is_same_v<R, req::RepoRoots>) {
          return rep::Roots{p.root_commits()};
        } else {
          // handle already turns notes away because they have no root; this branch gives the
          // visitor an answer for those types as well.
          return refused("a note is not a project file");
        }
      },
      static_cast<host_wire::files::Request::variant&>(request));
}

// Returns a pointer into the request, valid only while the request lives, or null for the two note
// requests. Any other request type must have a `root` member, or this does not compile.
const std::string* root_of(const host_wire::files::Request& request) {
  return std::visit(
      [](const auto& r) -> const std::string* {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, req::ReadNote> || std::is_same_v<R, req::WriteNote>) {
          return nullptr;
        } else {
          return &r.root;
        }
      },
      static_cast<const host_wire::files::Request::variant&>(request));
}

}  // namespace

ports::PortResult<fs::path> project_folder(const std::string& root, const std::vector<fs::path>& roots,
                                           const std::optional<std::string>& home) {
  // Reuses the check made for file requests and takes the message back out of the reply; the
  // fallback text covers a reply of another kind.
  auto folder = project(root, roots, home);
  if (folder) return *folder;
  const auto* refusal = std::get_if<rep::Refused>(&folder.error());
  return std::unexpected(
      ports::not_found(refusal ? refusal->message : std::string("the project folder can't be used")));
}

std::string expanded(const std::string& root, const std::optional<std::string>& home) {
  if (!root.starts_with('~') || !home) return root;
  if (root == "~") return *home;
  // Reading root[1] is within bounds: the text starts with "~" and is not "~" alone, so it has at
  // least two characters.
  if (root[1] != '/' && root[1] != '\\') return root;
  // Skips all separators after "~". For "~//app" rest goes from 1 to 3 and "app" is joined to
  // home; a remaining "/app" would be absolute and would replace home in the join.
  std::size_t rest = 1;
  while (rest < root.size() && (root[rest] == '/' || root[rest] == '\\')) ++rest;
  return (fs::path(*home) / root.substr(rest)).string();
}

Reply error(const files::FilesError& failure) {
  // A changed file gets its own reply type carrying the failure's argument, so a caller can tell a
  // conflict from a plain refusal without reading the message.
  if (failure.kind() == files::FilesError::Kind::Changed) return rep::Conflict{failure.argument()};
  return refused(failure.text());
}

// Takes one piece of an upload. Pieces are gathered under the `upload` id, and `name` is used only
// with the last one, when the file is finished and its stored path returned.
Reply share(const fs::path& folder, const std::string& upload, const std::string& name, std::uint64_t offset,
            const std::string& data, bool last) {
  auto bytes = base64::decode_strict(data);
  // Decoding comes before append, so a damaged piece adds nothing to the upload.
  if (!bytes) return refused("a piece of the file arrived damaged; share it again");
  if (auto added = files::shared::append(folder, upload, offset, *bytes); !added) return refused(added.error().text());
  if (!last) return rep::Done{};
  auto stored = files::shared::finish(folder, upload, name);
  if (!stored) return refused(stored.error().text());
  return rep::Shared{directories::shown(*stored)};
}

Reply handle(host_wire::files::Request request, const std::vector<fs::path>& roots,
             const std::optional<std::string>& home) {
  const std::string* root = root_of(request);
  if (root == nullptr) return refused("a note is not a project file");
  auto folder = project(*root, roots, home);
  if (!folder) return folder.error();
  Reply reply = answer(*folder, request);
  // Measures the written JSON, because escaping can make it much longer than the text: 524,288
  // control characters such as 0x01 pass kTextLimit but take six bytes each, over three million in
  // all.
  if (json::write(reply).size() > kReplyLimit) {
    return refused("the answer is too large to send to this computer; open it on the host");
  }
  return reply;
}

}  // namespace korvaled::services::project_files
