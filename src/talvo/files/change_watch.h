#pragma once
// Change detection for reloading assets: one remembered modification time per
// tag and path.
#include <string>

// True when the file's modification time differs from the one remembered under
// the tag and the path, or when none is remembered yet; the new time is then
// remembered. A file that cannot be examined counts as time 0.
bool file_changed(const std::string& path, const std::string& tag);
