// The order in which the image list is shown, its recommended image, and the
// images already lying in the image folder.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/records.h"

// Puts the images of the installed system's family first (families "winxp",
// "win7", "win10" read from file_name), inside a family those of the installed
// bitness first, each group newest first; the first image becomes the
// recommended one (state 1). Images that belong to no family or bitness are
// freed. Nothing changes when `osText` names no known family or when no image
// belongs to one.
void OrderOsList(std::list<DownloadTaskRecord*>& images, const std::wstring& osText, int32_t osBits);

// Descending by file_time compared as text; equal times keep their order.
void SortRecordsByFileTime(std::vector<DownloadTaskRecord*>& records);

// Marks every image whose size equals that of a ".gho" file in `imageFolder`
// (one level, any name) as present there (state 3, localPath) when the file
// carries the mark of a passed check for that image; an image whose file
// has none gets it as its unchecked file instead. Nothing happens when the
// folder cannot be read.
void FindDownloadedImages(const std::wstring& imageFolder, std::list<DownloadTaskRecord*>& images);
