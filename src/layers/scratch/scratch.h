#pragma once

#include <filesystem>
#include <string>

// The canvases' scratch checkouts as a whole, and how their places are
// compared. The checkout of one canvas is handled through its layers handle
// (layers::Layers, scratch methods).
namespace layers::scratch {

// Before the data folder `state_root` is moved: removes every canvas's
// scratch checkout that lies inside it and clears its record (waiting notes
// kept). Scratch checkouts beside a project stay, with their records.
// Acts only on places this system recorded, and deletes nothing that is not
// a worktree of the canvas's project; never fails. Run it only while no
// host service uses the folder.
void drop_scratches(const std::filesystem::path& state_root);

// The path as text for comparisons: lossy UTF-8, "\" as "/", no leading
// "//?/", no trailing "/".
std::string norm(const std::filesystem::path& path);

// Whether both name the same place: canonical paths compared when both
// exist, their norm texts otherwise.
bool same_path(const std::filesystem::path& first, const std::filesystem::path& second);

}  // namespace layers::scratch
