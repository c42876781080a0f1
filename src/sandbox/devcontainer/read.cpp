// What the sandbox takes from a dev container file, in the order the checks
// must run: the first failure is the one message, and nothing is returned
// in part.
#include <array>
#include <map>

#include <fmt/format.h>

#include "platform/errors/try.h"
#include "platform/hash/sha256.h"
#include "platform/json/json.h"
#include "platform/text/quoted.h"
#include "platform/text/utf8.h"
#include "sandbox/devcontainer/devcontainer.h"
#include "sandbox/sandbox.h"
#include "store/file_io.h"

namespace sandbox::devcontainer {
namespace {

namespace fs = std::filesystem;

struct Build {
  std::optional<std::string> dockerfile;
  std::optional<std::string> context;
  std::optional<std::string> target;
  std::map<std::string, std::string> args;
};

// The fields carry the file's own key names. dockerFile and context are the top-level spellings,
// used when build does not give them. Optional fields keep a missing key apart from an empty text.
// Keys not listed here, such as privileged, do not fail the read and are looked up separately.
struct File {
  std::optional<std::string> image;
  std::optional<Build> build;
  std::optional<std::string> dockerFile;
  std::optional<std::string> context;
  std::map<std::string, std::string> containerEnv;
  std::optional<std::string> containerUser;
  std::optional<std::string> remoteUser;
};

// Keys that would widen the container or that it cannot honour, in the
// order the note lists them.
struct LeftOut {
  std::string_view key;
  std::string_view reason;
};
constexpr std::string_view kWidens = "would widen the sandbox";
constexpr std::string_view kTools = "needs the dev container tools";
constexpr std::string_view kLifecycle = "lifecycle commands do not run";
constexpr std::string_view kUnused = "not used in the sandbox";
// The size is written out, so a new row means raising 17. A size larger than the number of rows
// would leave entries with an empty key.
constexpr std::array<LeftOut, 17> kLeftOut{{
    {"runArgs", kWidens},
    {"privileged", kWidens},
    {"capAdd", kWidens},
    {"securityOpt", kWidens},
    {"mounts", kWidens},
    {"workspaceMount", kWidens},
    {"features", kTools},
    {"dockerComposeFile", kTools},
    {"initializeCommand", kLifecycle},
    {"onCreateCommand", kLifecycle},
    {"updateContentCommand", kLifecycle},
    {"postCreateCommand", kLifecycle},
    {"postStartCommand", kLifecycle},
    {"postAttachCommand", kLifecycle},
    {"remoteEnv", kUnused},
    {"forwardPorts", kUnused},
    {"appPort", kUnused},
}};

using Keys = std::map<std::string, json::Raw>;

std::optional<std::string> trimmed(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return std::string(text::trim(*value));
}

}  // namespace
}  // namespace sandbox::devcontainer

// The specialisations must stand in the json namespace and be visible before read uses them, which
// is why the sandbox namespace is closed above and opened again below.
template <>
struct json::Describe<sandbox::devcontainer::Build> {
  using T = sandbox::devcontainer::Build;
  static constexpr auto record =
      json::record<T>("Build", json::field("dockerfile", &T::dockerfile), json::field("context", &T::context),
                      json::field("target", &T::target), json::field("args", &T::args, json::Default));
};

template <>
struct json::Describe<sandbox::devcontainer::File> {
  using T = sandbox::devcontainer::File;
  static constexpr auto record =
      json::record<T>("File", json::field("image", &T::image), json::field("build", &T::build),
                      json::field("dockerFile", &T::dockerFile), json::field("context", &T::context),
                      json::field("containerEnv", &T::containerEnv, json::Default),
                      json::field("containerUser", &T::containerUser), json::field("remoteUser", &T::remoteUser));
};

namespace sandbox::devcontainer {

// Works in stages: the file's own path, its bytes, its JSON, then image or build, environment,
// user and unused settings. A setting that is merely unwanted becomes a note and reading goes on,
// while a malformed or escaping value ends the call with an error.
std::expected<DevContainer, SandboxError> read(const fs::path& worktree, std::string_view file) {
  using Kind = SandboxError::Kind;
  // TRY returns the error from this function. The check comes first because the file name is
  // repeated in later errors and notes.
  TRY(plain_text(file, "dev container file"));
  const auto refused = [&](Kind kind, std::string value, std::string detail = {}) {
    return std::unexpected(SandboxError{.kind = kind, .value = std::move(value), .what = {}, .detail = std::move(detail)});
  };

  // Only names and "." may make up the path, before anything is asked of the disk.
  const auto outside = std::unexpected(
      SandboxError{.kind = Kind::OutsideRepository, .value = std::string(file), .what = "dev container file"});
  if (file.starts_with('/')) return outside;
  // Stricter than beside: ".devcontainer/../x.json" is refused although it would end inside the
  // repository.
  for (const fs::path& part : fs::path(std::string(file))) {
    if (part == ".." || part.has_root_directory()) return outside;
  }

  auto path = TRY(resolved(worktree, worktree / std::string(file), file, "dev container file"));
  // Resolving the worktree against itself gives its canonical form. The folder below comes from a
  // canonical path too, and beside can compare the two only if both have their links followed.
  auto root = TRY(resolved(worktree, worktree, ".", "worktree"));
  // Paths in the file start from here. If the file was reached through a link, this is the folder
  // of the link's target.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : root;

  auto bytes = store::read_file(path);
  // Two outcomes count as unreadable: a failed read, which brings its own message, and a read that
  // succeeds without contents, which gets the usual message for a missing file.
  if (!bytes || !*bytes) {
    const std::string why = bytes ? std::string("No such file or directory") : bytes.error().message();
    return refused(Kind::FileUnreadable, std::string(file), why);
  }
  if (!text::is_valid_utf8(**bytes)) {
    return refused(Kind::FileUnreadable, std::string(file), "stream did not contain valid UTF-8");
  }

  const std::string plain = plain_json(**bytes);
  auto record = json::read<File>(plain);
  if (!record) return refused(Kind::NotDevContainer, std::string(file), record.error().text());
  // The record read, so the text is one object; its keys tell which
  // left-out settings are present, whatever their value.
  const Keys keys = json::read<Keys>(plain).value_or(Keys{});

  DevContainer out;
  // The Dockerfile named inside build goes before the top-level dockerFile. Either one makes this
  // a build, and an image given next to it is ignored.
  const std::optional<std::string> dockerfile =
      record->build && record->build->dockerfile ? record->build->dockerfile : record->dockerFile;
  if (!dockerfile) {
    if (!record->image) return refused(Kind::NoImage, std::string(file));
    out.image = RunImage{*trimmed(record->image)};
  } else {
    // Falls back from build's context to the top-level one and then to ".", the folder of the dev
    // container file. With the file in .devcontainer, a context of ".." is the repository root.
    const std::string context = record->build && record->build->context ? *record->build->context
                                : record->context                       ? *record->context
                                                                        : std::string(".");
    TRY(plain_text(*dockerfile, "Dockerfile"));
    TRY(plain_text(context, "build context"));
    // Two steps for each path: beside refuses one that climbs out by its words, and resolved then
    // refuses one that gets out through a link.
    auto dockerfile_beside = TRY(beside(root, folder, *dockerfile, "Dockerfile"));
    auto dockerfile_path = TRY(resolved(root, dockerfile_beside, *dockerfile, "Dockerfile"));
    auto context_beside = TRY(beside(root, folder, context, "build context"));
    auto context_path = TRY(resolved(root, context_beside, context, "build context"));

    // Each worktree of a repository builds an image of its own.
    const std::string digest = hash::sha256_hex(fmt::format("{}\n{}", path_text(root), file));
    // The tag takes 16 hex digits of a hash over the canonical root and the file name. Contents
    // play no part, so building again after an edit reuses the same tag.
    BuildImage build{
        .tag = fmt::format("korvale-devcontainer:{}", digest.substr(0, 16)), .args = {}, .dockerfile = dockerfile_path};
    build.args = {"build", "--tag", build.tag, "--file", path_text(dockerfile_path)};
    // Stands in when only the top-level dockerFile was given, so the code below needs no separate
    // path. It must live as long as the reference to it.
    const Build empty;
    const Build& settings = record->build ? *record->build : empty;
    for (const auto& [name, value] : settings.args) {
      if (!valid_env_name(name)) return refused(Kind::BadBuildArgument, name);
      TRY(plain_text(value, "build argument value"));
      // Variables such as ${localEnv:HOME} are not expanded here. An entry holding "${" anywhere
      // is dropped whole, with a note, so that no half-replaced text reaches the build.
      if (value.find("${") != std::string::npos) {
        out.notes.push_back(fmt::format("build argument {} left out (it reads the host)", name));
      } else {
        build.args.push_back("--build-arg");
        build.args.push_back(fmt::format("{}={}", name, value));
      }
    }
    if (settings.target) {
      // Targets follow the rule for user names, so "base stage" is refused for its blank.
      if (!valid_user(*settings.target)) return refused(Kind::BadBuildTarget, *settings.target);
      build.args.push_back("--target");
      build.args.push_back(*settings.target);
    }
    // The Build record does not carry these two keys, so the raw text of build is read once more
    // as a plain map. A key set to null is found as well.
    if (auto raw = keys.find("build"); raw != keys.end()) {
      const Keys build_keys = json::read<Keys>(raw->second.text).value_or(Keys{});
      if (build_keys.contains("options") || build_keys.contains("cacheFrom")) {
        out.notes.emplace_back("build options and cacheFrom left out (not used in the sandbox)");
      }
    }
    // The context goes last, behind all options, because docker build takes it as its one
    // positional argument.
    build.args.push_back(path_text(context_path));
    out.notes.push_back(
        fmt::format("building the sandbox image from {} ({}); the build has the network, as Docker builds do",
                    text::debug_quoted(*dockerfile), file));
    out.image = std::move(build);
  }

  for (const auto& [name, value] : record->containerEnv) {
    // A bad name fails the whole read, unlike the entries below that are left out with a note.
    if (!valid_env_name(name)) return refused(Kind::BadEnvName, name);
    TRY(plain_text(value, "containerEnv value"));
    // Compared in upper case so that "korvale_mode" is caught as "KORVALE_MODE". The note keeps
    // the spelling of the file.
    std::string upper = name;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper.starts_with("KORVALE_")) {
      out.notes.push_back(fmt::format("containerEnv {} left out (Korvale sets its own)", name));
    } else if (value.find("${") != std::string::npos) {
      out.notes.push_back(fmt::format("containerEnv {} left out (it reads the host)", name));
    } else {
      // The map is sorted by name, which gives env the byte order the header promises.
      out.env.emplace_back(name, value);
    }
  }

  // Checked so that a hostile name never reaches a note or a log, though
  // the container always runs as the worktree's owner.
  const std::optional<std::string>& user = record->remoteUser ? record->remoteUser : record->containerUser;
  if (user && !valid_user(*user)) {
    return std::unexpected(SandboxError{.kind = Kind::BadUser, .value = *user, .what = std::string(file)});
  }

  std::string left_out;
  for (const LeftOut& setting : kLeftOut) {
    // Presence alone counts, so "privileged": false is listed too.
    if (!keys.contains(std::string(setting.key))) continue;
    if (!left_out.empty()) left_out += ", ";
    left_out += fmt::format("{} ({})", setting.key, setting.reason);
  }
  // All unused settings share one note, added last, and a file without any gets none.
  if (!left_out.empty()) out.notes.push_back("dev container settings not used in the sandbox: " + left_out);
  return out;
}

}  // namespace sandbox::devcontainer
