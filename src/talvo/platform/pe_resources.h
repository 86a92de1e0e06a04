#pragma once
// Replacing resources of a Windows executable (a PE image) from here, for the
// icon of exported games: an update is begun on a file, resources are staged,
// and ending the update with commit rewrites the file with a rebuilt resource
// section. Only what that needs is handled:
// - the resource directory must start its own section;
// - when that section is the last one, it grows or shrinks freely (bytes after
//   it, such as a certificate table, move along);
// - otherwise the rebuilt resources must fit in the section's present room.
// Anything else is refused, and the file is left as it was.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint16_t kResourceIcon = 3;
inline constexpr uint16_t kResourceGroupIcon = 14;

struct ResourceUpdate;
struct ResourceUpdateDeleter {
    void operator()(ResourceUpdate* update) const;
};
using ResourceUpdateHandle = std::unique_ptr<ResourceUpdate, ResourceUpdateDeleter>;

// Reads the file and its resources; null when the file cannot be read or holds
// no PE image whose resources can be rebuilt.
ResourceUpdateHandle res_begin_update(const std::string& path);
// Stages the data of the resource (type, id, language), added when missing;
// false without an update or when the data is too large for an image.
bool res_update(ResourceUpdate* update, uint16_t type, uint16_t id, uint16_t language, std::string_view data);
// With commit, writes the file with the staged resources (atomically); false
// without an update, when the resources cannot be placed, or when the write
// fails. Ends the update in every case.
bool res_end_update(ResourceUpdateHandle update, bool commit);

// The resources of a PE image with numeric type, id and language, in the
// directory's order; false when the bytes hold no readable resource tree.
struct ResourceItem {
    uint16_t type, id, language;
    std::string data;
};
bool res_list(std::string_view image, std::vector<ResourceItem>* items);
