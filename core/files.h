// Files, folders and drives.
#pragma once

#include <cstdint>
#include <string>

// Creates a folder and its missing parents. False when the path already
// exists; true when it created (or tried to create) the folder.
bool CreateDirectories(const std::wstring& path);

// Physical disk number holding the volume of a drive letter; 0xFFFFFFFF when
// the volume cannot be opened or spans several disks.
uint32_t GetDiskNumberOfDrive(wchar_t letter);

// True when the physical disk's bus type is USB.
bool IsUsbDisk(uint32_t diskNumber);
