#pragma once

// A stand-in for a forge's command-line tool (`gh`, `glab`) and a layer
// branch whose remote looks like a forge's but pushes to a bare repository
// in the same temporary folder, for the request tests and the end-to-end
// program. Nothing reaches a real forge.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "layer_review/pr/pr.h"
#include "layers/testing/test_repository.h"
#include "platform/text/quoted.h"
#include "test_support/test_support.h"

namespace layer_review::pr::testing {

// What the stand-in prints and how it ends, for every call but "--version".
struct Answer {
  std::string out;
  std::string err;
  int code = 0;
};

// An executable named `name` alone in a folder of its own: found first on
// the PATH of path_value(). "--version" prints a version and exits 0, as
// the real tools do; any other call records its arguments (NUL-separated),
// its working folder and its whole environment, then gives the Answer.
class StandInTool {
 public:
  StandInTool(const std::filesystem::path& home, std::string name, const Answer& answer = {})
      : folder(home / ("stand-in-" + name)), program(folder / "bin" / name) {
    std::filesystem::create_directories(folder / "bin");
    std::filesystem::create_directories(folder / "record");
    answer_with(answer);
    const std::string rec = text::shell_quoted((folder / "record").string());
    test_support::write_file(program,
                             "#!/bin/sh\n"
                             "rec=" +
                                 rec +
                                 "\n"
                                 "if [ \"$1\" = --version ]; then\n"
                                 "  echo x >> \"$rec/version-calls\"\n"
                                 "  echo \"" +
                                 name +
                                 " version 9.9.9\"\n"
                                 "  exit 0\n"
                                 "fi\n"
                                 "echo x >> \"$rec/calls\"\n"
                                 ": > \"$rec/args\"\n"
                                 "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$rec/args\"; done\n"
                                 "pwd -P > \"$rec/cwd\"\n"
                                 "/usr/bin/env -0 > \"$rec/env\"\n"
                                 "/bin/cat \"$rec/../out\"\n"
                                 "/bin/cat \"$rec/../err\" >&2\n"
                                 "exit $(/bin/cat \"$rec/../code\")\n");
    ::chmod(program.c_str(), 0755);
  }

  void answer_with(const Answer& answer) const {
    test_support::write_file(folder / "out", answer.out);
    test_support::write_file(folder / "err", answer.err);
    test_support::write_file(folder / "code", std::to_string(answer.code));
  }

  // A PATH that finds the stand-in first, then the system's programs.
  std::string path_value() const { return (folder / "bin").string() + ":/usr/bin:/bin"; }
  // Options that reach the stand-in through that PATH.
  PrOptions options() const { return PrOptions{.env = {{"PATH", path_value()}}}; }

  // Calls other than "--version", and "--version" calls.
  int calls() const { return count("calls"); }
  int version_calls() const { return count("version-calls"); }

  // Of the last call other than "--version".
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    const std::string bytes = test_support::read_text(folder / "record" / "args");
    size_t at = 0;
    while (at < bytes.size()) {
      const size_t end = bytes.find('\0', at);
      out.push_back(bytes.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  std::filesystem::path cwd() const {
    std::string text = test_support::read_text(folder / "record" / "cwd");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> out;
    const std::string bytes = test_support::read_text(folder / "record" / "env");
    size_t at = 0;
    while (at < bytes.size()) {
      const size_t end = bytes.find('\0', at);
      const std::string entry = bytes.substr(at, end - at);
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) out[entry.substr(0, eq)] = entry.substr(eq + 1);
      at = end + 1;
    }
    return out;
  }

  std::filesystem::path folder;
  std::filesystem::path program;

 private:
  int count(const char* file) const {
    const std::string text = test_support::read_text(folder / "record" / file);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

inline constexpr const char* kGitHubLikeAddress = "https://github.example/owner/repo.git";

// A checkout on the layer branch `branch` with two commits beyond main.
// Its remote "origin" fetches from a forge-like address and pushes to
// `bare`, a bare repository beside it, so `git push` runs offline and what
// it sent can be read back. The bare repository counts the pushes it
// receives.
class LayerBranch {
 public:
  explicit LayerBranch(const std::string& address = kGitHubLikeAddress, std::string name = "korvale/feature")
      : branch(std::move(name)) {
    repo.must({"config", "user.name", "Layer Author"});
    repo.must({"config", "user.email", "author@example.invalid"});
    layers::testing::TestRepository::must_in(repo.temp.path(), {"init", "-q", "--bare", bare.string()});
    test_support::write_file(bare / "hooks" / "post-receive",
                             "#!/bin/sh\necho x >> " + text::shell_quoted(pushes_file().string()) +
                                 "\n/usr/bin/env -0 > " + text::shell_quoted((repo.temp / "push-env").string()) + "\n");
    ::chmod((bare / "hooks" / "post-receive").c_str(), 0755);
    repo.must({"remote", "add", "origin", address});
    repo.must({"config", "remote.origin.pushurl", bare.string()});
    repo.must({"switch", "-q", "-c", branch});
    commit("state.txt", "one\n", "Add the state file");
    commit("state.txt", "one\ntwo\n", "Grow the state file");
  }

  void commit(const std::string& file, const std::string& text, const std::string& subject) const {
    repo.write(file, text);
    repo.must({"add", "-A"});
    repo.must({"commit", "-q", "-m", subject});
  }

  std::string head() const { return repo.must({"rev-parse", "HEAD"}); }

  // The branch's commit in the bare repository, "" when it never arrived.
  std::string pushed() const {
    auto out = layers::git::Git(bare).output({"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
    if (!out || !out->success) return {};
    std::string text = out->stdout_text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // How many pushes the bare repository received.
  int pushes() const {
    const std::string text = test_support::read_text(pushes_file());
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  // Whether the last push's receiving end saw this variable (a local push
  // hands its environment down to the bare repository's hook).
  bool push_saw(const std::string& name) const {
    return ("\0" + test_support::read_text(repo.temp / "push-env")).find("\0" + name + "=") != std::string::npos;
  }

  std::filesystem::path checkout() const { return repo.project; }

  layers::testing::TestRepository repo;
  std::filesystem::path bare = repo.temp / "bare.git";
  std::string branch;

 private:
  std::filesystem::path pushes_file() const { return repo.temp / "pushes"; }
};

}  // namespace layer_review::pr::testing
