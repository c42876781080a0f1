/*
 * Picks the check and test commands of a project, from its configuration or else from the marker
 * files found in it. The sources are tried in a fixed order and the first match wins: a folder
 * with both Cargo.toml and go.mod gets the cargo commands. Files are reached only through the
 * reader and lister passed in, and the result carries the name of the source that decided it.
 */
#include <algorithm>

#include "layers/setup/setup.h"
#include "platform/json/tree.h"

namespace layers::setup {

namespace {

bool exists(const FileReader& read, std::string_view name) { return read(name).has_value(); }

// A real test script: "npm init" writes one that only says there is none.
bool has_test_script(const std::optional<std::string>& package) {
  if (!package) return false;
  auto tree = json::parse_tree(*package);
  if (!tree || !tree->is_object()) return false;
  const auto scripts = tree->find("scripts");
  if (scripts == tree->end() || !scripts->is_object()) return false;
  const auto test = scripts->find("test");
  if (test == scripts->end() || !test->is_string()) return false;
  // A search within the text, so a script that echoes "Error: no test specified" and exits counts
  // as none.
  return test->get_ref<const std::string&>().find("no test specified") == std::string::npos;
}

std::string node_test_command(const FileReader& read) {
  if (exists(read, "pnpm-lock.yaml")) return "pnpm test";
  if (exists(read, "yarn.lock")) return "yarn test";
  // "bun run test" runs the package's own script; "bun test" would start bun's built-in runner
  // instead.
  if (exists(read, "bun.lockb") || exists(read, "bun.lock")) return "bun run test";
  return "npm test";
}

TestCommands pytest(std::string source) { return {std::move(source), std::nullopt, "python3 -m pytest"}; }

// The names pytest collects by itself.
bool python_test_file(std::string_view name) {
  if (!name.ends_with(".py") || name.find('/') != std::string_view::npos) return false;
  const std::string_view stem = name.substr(0, name.size() - 3);
  // Something must stand beside the affix: "test_.py" has a stem of 5 characters and is refused,
  // "test_a.py" has 6 and passes.
  return (stem.starts_with("test_") && stem.size() > 5) || (stem.ends_with("_test") && stem.size() > 5);
}

// The first Python test file, in byte order, at the top, else in "tests".
std::optional<std::string> python_tests(const FileLister& list) {
  for (std::string_view folder : {std::string_view(), std::string_view("tests")}) {
    std::vector<std::string> names = list(folder);
    // Sorted here, so the choice does not depend on the lister's order.
    std::ranges::sort(names);
    for (const std::string& name : names) {
      if (python_test_file(name)) return folder.empty() ? name : std::string(folder) + "/" + name;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<TestCommands> test_commands(const LayerConfig& config, const FileReader& read, const FileLister& list) {
  // Either setting alone turns detection off; the one not set stays empty and is not guessed.
  if (config.check || config.test) return TestCommands{std::string(kConfigName), config.check, config.test};
  if (exists(read, "Cargo.toml")) {
    return TestCommands{"Cargo.toml", "cargo check --workspace --all-targets", "cargo test --workspace"};
  }
  // Without a real test script the search goes on to the sources below.
  if (has_test_script(read("package.json"))) return TestCommands{"package.json", std::nullopt, node_test_command(read)};
  if (exists(read, "go.mod")) return TestCommands{"go.mod", "go build ./...", "go test ./..."};
  if (exists(read, "pytest.ini")) return pytest("pytest.ini");
  if (exists(read, "conftest.py")) return pytest("conftest.py");
  const auto pyproject = read("pyproject.toml");
  if (pyproject && pyproject->find("[tool.pytest") != std::string::npos) return pytest("pyproject.toml");
  if (list) {
    if (auto found = python_tests(list)) return pytest(std::move(*found));
  }
  return std::nullopt;
}

}  // namespace layers::setup
