// The layers handle: the paths of one canvas's layer folder, and loading
// and saving its manifest.
#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "layers/layers.h"
#include "platform/errors/try.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/quoted.h"
#include "store/file_io.h"
#include "store/path_text.h"

namespace layers {
namespace {

// One plain component: joined onto a folder it names a child of it.
bool plain_component(std::string_view id) {
  // An empty id or "." would name the folder itself and ".." its parent; a '/' would reach further
  // down or, in front, replace the folder altogether; a NUL would end the path early in a system
  // call.
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

// A name beside the manifest that nothing else uses:
// "manifest.json.unreadable-<unix seconds>", then "-2", "-3", ...
std::filesystem::path aside_path(const std::filesystem::path& manifest) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string base = manifest.filename().string() + ".unreadable-" + std::to_string(seconds);
  std::filesystem::path candidate = manifest.parent_path() / base;
  std::error_code ec;
  // rename replaces an existing file without a word, so the name has to be free. Two files set
  // aside in second 100 end in "-100" and "-100-2". symlink_status does not follow links, so a
  // dangling one counts as taken too.
  for (int n = 2; std::filesystem::symlink_status(candidate, ec).type() != std::filesystem::file_type::not_found; ++n) {
    candidate = manifest.parent_path() / (base + "-" + std::to_string(n));
  }
  return candidate;
}

// What the stored bytes are, once read.
struct Reading {
  enum class Kind { Missing, Unreadable, Unparsable, Newer, Understood };
  Kind kind = Kind::Missing;
  std::string why;     // Unreadable, Unparsable
  bool passing = false;  // Unreadable for a reason of the moment, not of the file
  manifest::LayerManifest manifest;
};

// Read failures that say nothing about the file: it is left where it is
// and the next load tries again.
bool passing_failure(int code) {
  // A permission error (EACCES) is not among these, so it counts against the file and lets a load
  // move it aside.
  return code == EMFILE || code == ENFILE || code == ENOMEM || code == EINTR || code == EAGAIN;
}

Reading read_stored(const std::filesystem::path& path) {
  Reading reading;
  auto bytes = store::read_file(path);
  if (!bytes) {
    reading.kind = Reading::Kind::Unreadable;
    reading.why = bytes.error().message();
    reading.passing = passing_failure(bytes.error().code());
    return reading;
  }
  if (!*bytes) return reading;  // Missing
  auto parsed = manifest::parse(**bytes);
  if (!parsed) {
    reading.kind = Reading::Kind::Unparsable;
    reading.why = parsed.error().text();
    return reading;
  }
  // With a kSchemaVersion of 3, a file of version 4 would be Newer, while 3 and 2 are Understood.
  // The manifest is kept for Newer too, because its version goes into the error text.
  reading.kind = parsed->schema_version > manifest::kSchemaVersion ? Reading::Kind::Newer : Reading::Kind::Understood;
  reading.manifest = std::move(*parsed);
  return reading;
}

LayerError newer_error(const std::filesystem::path& path, std::uint32_t version) {
  return LayerError::message(
      fmt::format("the layer list {} was written by a newer Korvale (format {}); it is left as it is",
                  store::display(path), version));
}

}  // namespace

// Members are initialised in the order the class declares them, so root has to be declared ahead
// of workspace_id and canvas_id; otherwise it would be built from strings already moved away. The
// ids are not checked here: lock_folder, manifest and save do that through check_ids.
Layers::Layers(const std::filesystem::path& state_dir, std::string workspace, std::string canvas,
               std::filesystem::path project)
    : root(state_dir / "worktrees" / workspace / canvas),
      project_root(std::move(project)),
      workspace_id(std::move(workspace)),
      canvas_id(std::move(canvas)) {}

bool Layers::ids_are_plain() const { return plain_component(workspace_id) && plain_component(canvas_id); }

// Builds the path without checking the id; one starting with '/' would replace root.
// check_layer_id is the test for that.
std::filesystem::path Layers::layer_state_dir(std::string_view layer_id) const {
  return root / "layer-state" / std::filesystem::path(std::string(layer_id));
}

std::expected<void, LayerError> Layers::check_ids() const {
  if (ids_are_plain()) return {};
  return std::unexpected(LayerError::message(
      fmt::format("this canvas's layers cannot be kept: its workspace id {} or canvas id {} is not a plain folder name",
                  text::debug_quoted(workspace_id), text::debug_quoted(canvas_id))));
}

std::expected<void, LayerError> Layers::check_layer_id(std::string_view layer_id) {
  if (plain_component(layer_id)) return {};
  return std::unexpected(LayerError::message(
      fmt::format("the layer id {} is not a plain folder name, so no folder is made for it", text::debug_quoted(layer_id))));
}

std::expected<FolderLock, LayerError> Layers::lock_folder() const {
  // Must come first: take creates missing folders, and a ".." among the ids would put them outside
  // this canvas's place.
  TRY(check_ids());
  auto lock = FolderLock::take(root);
  if (!lock) return std::unexpected(LayerError::save(lock.error().text()));
  return std::move(*lock);
}

// Reads without the lock first, so loading a good or missing file neither waits nor creates the
// folder. A file that cannot be understood is read again under the lock and then set aside; that
// call still returns an error, and the next load, finding no file, starts afresh.
std::expected<manifest::LayerManifest, LayerError> Layers::manifest() const {
  TRY(check_ids());
  const std::filesystem::path path = manifest_path();
  Reading reading = read_stored(path);
  if (reading.kind == Reading::Kind::Unreadable || reading.kind == Reading::Kind::Unparsable) {
    // Moving the file is a change of the folder: under the lock, and only
    // if it is still not understood (a save may have replaced it meanwhile).
    auto lock = lock_folder();
    if (lock) reading = read_stored(path);
    if (reading.kind == Reading::Kind::Unreadable || reading.kind == Reading::Kind::Unparsable) {
      const std::string shown = store::display(path);
      // Tested ahead of the move, so a passing shortage such as EMFILE does not cost the canvas
      // its file.
      if (reading.passing) {
        return std::unexpected(
            LayerError::message(fmt::format("the layer list {} could not be read just now: {}", shown, reading.why)));
      }
      if (!lock) {
        return std::unexpected(LayerError::message(fmt::format(
            "the layer list {} could not be read ({}); it was left in place: {}", shown, reading.why,
            lock.error().text())));
      }
      const std::filesystem::path aside = aside_path(path);
      // lock lives to the end of the outer block, so no other holder can save between the second
      // read and this rename.
      if (std::rename(path.c_str(), aside.c_str()) != 0) {
        return std::unexpected(LayerError::message(
            fmt::format("the layer list {} could not be read ({}); it was left in place: {}", shown, reading.why,
                        sys::Error::last("rename").text())));
      }
      return std::unexpected(LayerError::message(
          fmt::format("the layer list {} could not be read ({}); it was kept as {}, and the canvas starts afresh",
                      shown, reading.why, store::display(aside.filename()))));
    }
  }
  switch (reading.kind) {
    case Reading::Kind::Newer:
      return std::unexpected(newer_error(path, reading.manifest.schema_version));
    case Reading::Kind::Understood:
      // A manifest that names another workspace or canvas is not used; the result is then a fresh
      // one, as for a missing file.
      if (reading.manifest.owner.workspace_id == workspace_id && reading.manifest.owner.canvas_id == canvas_id) {
        return std::move(reading.manifest);
      }
      break;
    default:
      break;
  }
  return manifest::LayerManifest::fresh({workspace_id, canvas_id}, store::display(project_root));
}

std::expected<void, LayerError> Layers::save(const manifest::LayerManifest& manifest) const {
  TRY(check_ids());
  if (manifest.schema_version > manifest::kSchemaVersion) {
    return std::unexpected(LayerError::save(
        fmt::format("this Korvale writes layer lists of format {} at most, not {}", manifest::kSchemaVersion,
                    manifest.schema_version)));
  }
  // Held until return, so the check of the stored file and the write form one step. A caller whose
  // thread already holds the lock gets a nested hold and does not block.
  auto lock = TRY(lock_folder());
  const std::filesystem::path path = manifest_path();
  // Never replace a file that was not understood: a load moves an
  // unreadable one aside first, and a newer one is the newer build's.
  const Reading stored = read_stored(path);
  if (stored.kind == Reading::Kind::Newer) {
    return std::unexpected(LayerError::save(fmt::format("{} is of a newer format and was left as it is",
                                                        store::display(path))));
  }
  // Failures of the moment are refused here as well, since passing is not looked at. Missing and
  // Understood go on to the write.
  if (stored.kind == Reading::Kind::Unreadable || stored.kind == Reading::Kind::Unparsable) {
    return std::unexpected(LayerError::save(
        fmt::format("{} could not be read ({}) and was left as it is", store::display(path), stored.why)));
  }
  if (auto written = sys::write_private(path, manifest::write(manifest)); !written) {
    return std::unexpected(LayerError::save(written.error().text()));
  }
  return {};
}

}  // namespace layers
