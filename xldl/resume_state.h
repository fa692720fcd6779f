// What a partial download needs to continue: kept in "<file>.vdinfo".
#pragma once

#include <cstdint>
#include <string>

#include "xldl/range_set.h"

namespace xldl {

struct ResumeState {
  std::string url;           // UTF-8, as the task was created
  int64_t total = -1;        // -1 while unknown
  std::string etag;          // validators of the server's file, as sent
  std::string lastModified;
  bool ranges = false;       // the server honours byte ranges
  RangeSet done;             // bytes already in the partial file
};

// False when the file is missing or not a state file of ours.
bool LoadResumeState(const std::wstring& path, ResumeState& state);
// Writes a new file beside the old one (its path + kResumeStateNewSuffix),
// flushes it and renames it over, so a reader never sees half a state.
bool SaveResumeState(const std::wstring& path, const ResumeState& state);
constexpr wchar_t kResumeStateNewSuffix[] = L".new";

}  // namespace xldl
