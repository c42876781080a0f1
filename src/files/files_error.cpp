/*
 * Turns a stored failure into the sentence the user sees, built anew on each call. The kind picks
 * the wording, and the argument, limit or detail kept beside it fills the gaps. Three kinds use a
 * fixed sentence, and their factories leave the argument empty.
 */
#include "files/files_error.h"

namespace files {

std::string FilesError::text() const {
  switch (kind_) {
    case Kind::Outside:
      return argument_ + " is outside the project";
    case Kind::SymbolicLink:
      return argument_ + " is a symbolic link; open its target instead";
    case Kind::Missing:
      return argument_ + " does not exist";
    case Kind::TooLarge:
      // Only too_large fills limit_, so a path "a.txt" with the default limit gives "a.txt is
      // larger than 1 MiB".
      return argument_ + " is larger than " + limit_;
    case Kind::NotText:
      return argument_ + " is not UTF-8 text";
    case Kind::Changed:
      return argument_ + " changed on disk since it was opened; reload it before saving";
    case Kind::Io:
      return argument_;
    case Kind::Git:
      return "git: " + argument_;
    case Kind::InTheWay:
      return argument_ + " is a symbolic link";
    case Kind::NotAFolder:
      return argument_ + " is not a folder";
    case Kind::Unwritable:
      return argument_ + " can't be written: " + detail_;
    case Kind::NoUploadName:
      return "the upload has no usable name";
    case Kind::PieceMissing:
      return "a piece of the file went missing; share it again";
    case Kind::NeverArrived:
      return "the file never arrived; share it again";
    case Kind::Unreadable:
      return argument_ + " can't be read: " + detail_;
    case Kind::IsFolder:
      return argument_ + " is a folder; share the files in it";
    case Kind::NotShared:
      return argument_ + " is not a shared file";
    case Kind::NotAFile:
      return argument_ + " is not a file";
    case Kind::Undeletable:
      return argument_ + " can't be deleted: " + detail_;
  }
  // Not reached for a listed kind, since each case returns; another value falls back to the bare
  // argument.
  return argument_;
}

// Keeps the words alone: the sys::Error is not stored, so callers can't get it back from the
// result.
FilesError io(const sys::Error& error) { return FilesError::io_text(error.text()); }

}  // namespace files
