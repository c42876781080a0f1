/*
 * Checks how a Python module is read from a command line, and when the command's output shows that
 * this very module is missing rather than that a test failed.
 */
#include "layer_review/merge_test/missing_runner.h"

#include <gtest/gtest.h>

namespace layer_review::merge_test {
namespace {

TEST(MissingRunner, APythonModuleIsFoundInTheCommandLine) {
  // The interpreter may follow other words, as after "cd app &&", but what comes after "python" in
  // its name must be digits or dots, which rules out "pythonista". A bare "-m" at the end names no
  // module.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"python3 -m pytest", "pytest"},
      {"  python -m pytest -q tests/", "pytest"},
      {"/usr/bin/python3.11 -m unittest discover", "unittest"},
      {"cd app && python3 -m pytest", "pytest"},
      {"python3 run_tests.py", std::nullopt},
      {"pythonista -m pytest", std::nullopt},
      {"python3 -m", std::nullopt},
      {"npm test", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [command, module] : cases) EXPECT_EQ(python_module(command), module) << command;
}

TEST(MissingRunner, OnlyPythonsOwnWordsForThatModuleCount) {
  const std::string said =
      "`python3 -m pytest` can't run: pytest is not installed; install it, or set the commands in "
      ".korvale/layers.toml";
  struct Case {
    std::string_view command;
    std::vector<std::string> tail;
    std::optional<std::string> expected;
  };
  // The missing module must be the one the command runs: 'calc' isn't pytest, so that stays a
  // failing test. "make test" names no module, so its output doesn't matter.
  const Case cases[] = {
      {"python3 -m pytest", {"/usr/bin/python3: No module named pytest"}, said},
      {"python3 -m pytest", {"Traceback (most recent call last):", "ModuleNotFoundError: No module named 'pytest'"}, said},
      // A test that fails on a missing module of the project is a failing test.
      {"python3 -m pytest", {"E   ModuleNotFoundError: No module named 'calc'", "1 failed"}, std::nullopt},
      {"python3 -m pytest", {"FAILED test_calc.py::test_add"}, std::nullopt},
      {"make test", {"/usr/bin/python3: No module named pytest"}, std::nullopt},
      {"python3 -m pytest", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(missing_runner(c.command, c.tail), c.expected) << c.command;
}

}  // namespace
}  // namespace layer_review::merge_test
