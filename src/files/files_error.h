#pragma once

#include <cstdint>
#include <string>

#include "platform/sys/error.h"

// The failure of every project file operation, with the fixed sentence the
// user sees.
namespace files {

class FilesError {
 public:
  enum class Kind : uint8_t {
    Outside,       // "{} is outside the project"
    SymbolicLink,  // "{} is a symbolic link; open its target instead"
    Missing,       // "{} does not exist"
    TooLarge,      // "{} is larger than {limit}"
    NotText,       // "{} is not UTF-8 text"
    Changed,       // "{} changed on disk since it was opened; reload it before saving"
    Io,            // the error's own text
    Git,           // "git: {}"
  };

  static FilesError outside(std::string path) { return {Kind::Outside, std::move(path)}; }
  static FilesError symbolic_link(std::string path) { return {Kind::SymbolicLink, std::move(path)}; }
  static FilesError missing(std::string path) { return {Kind::Missing, std::move(path)}; }
  // `limit` names the limit that was passed, as "1 MiB" or "4 MiB".
  static FilesError too_large(std::string path, std::string limit = "1 MiB") {
    FilesError e{Kind::TooLarge, std::move(path)};
    e.limit_ = std::move(limit);
    return e;
  }
  static FilesError not_text(std::string path) { return {Kind::NotText, std::move(path)}; }
  static FilesError changed(std::string path) { return {Kind::Changed, std::move(path)}; }
  static FilesError io_text(std::string text) { return {Kind::Io, std::move(text)}; }
  static FilesError git(std::string text) { return {Kind::Git, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The relative path as the caller gave it, the i/o text or the git text.
  const std::string& argument() const { return argument_; }
  std::string text() const;

  friend bool operator==(const FilesError&, const FilesError&) = default;

 private:
  FilesError(Kind kind, std::string argument) : kind_(kind), argument_(std::move(argument)) {}
  Kind kind_;
  std::string argument_;
  std::string limit_;
};

// Io with the error's display text.
FilesError io(const sys::Error& error);

}  // namespace files
