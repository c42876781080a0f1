#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The process environment, taken once when the tool starts and handed down,
// so that no verb reads the environment behind its caller's back and tests
// give each verb exactly the variables they mean.
namespace korvale_cli {

class Environment {
 public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}

  // A copy of this process's environment.
  static Environment from_process();

  // The value's bytes, or none when the variable is unset.
  std::optional<std::string_view> raw(std::string_view name) const;
  // The value when it is set and valid UTF-8 text; none otherwise.
  std::optional<std::string_view> text(std::string_view name) const;

  void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
  void unset(std::string_view name);

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace korvale_cli
