#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A check or test command that failed because what it runs is not
// installed, though its shell found the interpreter: Python's `-m` naming a
// module that is not there exits 1 like a failing test, and without this
// the search would blame Base for it.
namespace layer_review::merge_test {

// The module a `python… -m <module>` command line runs; none for any other
// command.
std::optional<std::string> python_module(std::string_view command);

// When the command runs a Python module and its output's last lines say
// Python has no module of that name: why the command can't run, with what
// to do about it. None otherwise.
std::optional<std::string> missing_runner(std::string_view command, const std::vector<std::string>& tail);

}  // namespace layer_review::merge_test
