#pragma once

#include <cstdint>
#include <string>

#include "platform/sys/error.h"

// The failure of every project file operation, of the shared-files area and
// of note files, with the fixed sentence the user sees.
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
    // The shared-files area ({} is the path or the name as the user knows it).
    InTheWay,      // "{} is a symbolic link": where the area needs a folder of its own
    NotAFolder,    // "{} is not a folder"
    Unwritable,    // "{} can't be written: {detail}"
    NoUploadName,  // "the upload has no usable name"
    PieceMissing,  // "a piece of the file went missing; share it again"
    NeverArrived,  // "the file never arrived; share it again"
    Unreadable,    // "{} can't be read: {detail}"
    IsFolder,      // "{} is a folder; share the files in it"
    NotShared,     // "{} is not a shared file"
    NotAFile,      // "{} is not a file"
    Undeletable,   // "{} can't be deleted: {detail}"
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
  static FilesError in_the_way(std::string path) { return {Kind::InTheWay, std::move(path)}; }
  static FilesError not_a_folder(std::string path) { return {Kind::NotAFolder, std::move(path)}; }
  static FilesError unwritable(std::string path, std::string detail) {
    return with_detail(Kind::Unwritable, std::move(path), std::move(detail));
  }
  static FilesError no_upload_name() { return {Kind::NoUploadName, {}}; }
  static FilesError piece_missing() { return {Kind::PieceMissing, {}}; }
  static FilesError never_arrived() { return {Kind::NeverArrived, {}}; }
  static FilesError unreadable(std::string name, std::string detail) {
    return with_detail(Kind::Unreadable, std::move(name), std::move(detail));
  }
  static FilesError is_folder(std::string name) { return {Kind::IsFolder, std::move(name)}; }
  static FilesError not_shared(std::string relative) { return {Kind::NotShared, std::move(relative)}; }
  static FilesError not_a_file(std::string name) { return {Kind::NotAFile, std::move(name)}; }
  static FilesError undeletable(std::string name, std::string detail) {
    return with_detail(Kind::Undeletable, std::move(name), std::move(detail));
  }

  Kind kind() const { return kind_; }
  // The relative path as the caller gave it (or the path, the name or the
  // words "the file" / "the note" the text starts with), the i/o text or
  // the git text.
  const std::string& argument() const { return argument_; }
  // The system's words after "can't be written: " and the like; empty
  // for the other kinds.
  const std::string& detail() const { return detail_; }
  std::string text() const;

  friend bool operator==(const FilesError&, const FilesError&) = default;

 private:
  FilesError(Kind kind, std::string argument) : kind_(kind), argument_(std::move(argument)) {}
  static FilesError with_detail(Kind kind, std::string argument, std::string detail) {
    FilesError e{kind, std::move(argument)};
    e.detail_ = std::move(detail);
    return e;
  }
  Kind kind_;
  std::string argument_;
  std::string limit_;
  std::string detail_;
};

// Io with the error's display text.
FilesError io(const sys::Error& error);

}  // namespace files
