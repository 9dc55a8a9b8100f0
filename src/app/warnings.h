// Warnings about stored files that could not be taken as they stand: a settings value
// replaced by its default, a settings file that is not text, a damaged list set aside.
// Collected while they are loaded; the headless scanner prints them, the window shows
// them once, and every search writes them to its event log.
#pragma once

#include <string>
#include <vector>

namespace kensora::app {

// Adds a warning; a text already held is not added again.
void AddStoredFileWarning(std::string text);
// The warnings in the order they were added.
std::vector<std::string> StoredFileWarnings();
void ClearStoredFileWarnings();

}  // namespace kensora::app
