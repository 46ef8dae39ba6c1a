#pragma once

// How a set-aside draft shows in the list of "以前的草稿...": its document (a note's title, a
// file's path), when it was set aside, and the start of its text; an unreadable one by its
// file name. Program text.

#include <string>
#include <vector>

#include "drafts/set_aside_drafts.h"

namespace nivra {

std::string setAsideLabel(const SetAsideDraft& entry);

// The set-aside drafts of all the folders, newest first.
std::vector<SetAsideDraft> setAsideDraftsOf(const std::vector<std::string>& folders);

}  // namespace nivra
