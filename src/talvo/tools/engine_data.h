#pragma once
// The engine's own data file "talvo.tvo" (opened as the dat "talvo"): the
// manual's source and the runtime executables and libraries that export puts
// into packages. Nothing in the runtime calls these tools; a developer build
// runs them.
#include <string>

class ExportZip;

// Rebuilds "../talvo.tvo" from the source files in the working folder.
void exp_build_engine_data();
// Writes every file of the loaded packed project into the current folder
// ("code" as "code.lua"); keys that would leave the folder are skipped.
void exp_scavenge();
// Copies the entries of the zip archive held in the block into the loose
// folder folder + "/" + prefix and into the archive, prefixed.
void exp_unpack_block_zip(const std::string& block, const std::string& prefix, const std::string& folder,
                          ExportZip& archive);
