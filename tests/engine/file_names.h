// The file names of an image list, in its order.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "engine/records.h"

inline std::vector<std::wstring> FileNames(const std::list<DownloadTaskRecord*>& images) {
  std::vector<std::wstring> out;
  for (const DownloadTaskRecord* r : images) out.push_back(r->file_name);
  return out;
}
