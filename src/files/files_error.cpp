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
      return argument_ + " is larger than " + limit_;
    case Kind::NotText:
      return argument_ + " is not UTF-8 text";
    case Kind::Changed:
      return argument_ + " changed on disk since it was opened; reload it before saving";
    case Kind::Io:
      return argument_;
    case Kind::Git:
      return "git: " + argument_;
  }
  return argument_;
}

FilesError io(const sys::Error& error) { return FilesError::io_text(error.text()); }

}  // namespace files
