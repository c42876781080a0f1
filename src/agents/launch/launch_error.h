#pragma once

#include <string>

// Why the launch builder refuses to compose an agent's launch; the canvas
// shows the text as it stands.
namespace agents::launch {

class LaunchError {
 public:
  enum class Kind { ManagedArgument, NotInteractive, NoManifest, NotReadOnly };

  // The user's argument that matches a manifest's `reserved` entry, as typed.
  static LaunchError managed_argument(std::string argument) { return {Kind::ManagedArgument, std::move(argument)}; }
  // The manifest's program and the first user argument, a blocked subcommand.
  static LaunchError not_interactive(std::string program, std::string subcommand) {
    return {Kind::NotInteractive, std::move(program), std::move(subcommand)};
  }
  static LaunchError no_manifest(std::string preset) { return {Kind::NoManifest, std::move(preset)}; }
  // The manifest's label, for an agent without read-only arguments.
  static LaunchError not_read_only(std::string label) { return {Kind::NotReadOnly, std::move(label)}; }

  Kind kind() const { return kind_; }
  std::string text() const;
  friend bool operator==(const LaunchError&, const LaunchError&) = default;

 private:
  LaunchError(Kind kind, std::string first, std::string second = {})
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}
  Kind kind_;
  std::string first_;
  std::string second_;
};

}  // namespace agents::launch
