#include "core/files.h"

#include <windows.h>
#include <winioctl.h>

#include <boost/filesystem.hpp>

#include "core/handle.h"

namespace fs = boost::filesystem;

namespace {

bool PathExists(const fs::path& p) {
  boost::system::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return st.type() != fs::status_error && st.type() != fs::file_not_found;
}

}  // namespace

bool CreateDirectories(const std::wstring& path) {
  const fs::path p(path);
  if (PathExists(p)) return false;
  const fs::path parent = p.parent_path();
  if (!parent.empty() && parent != p) CreateDirectories(parent.wstring());
  CreateDirectoryW(path.c_str(), nullptr);
  return true;
}

uint32_t GetDiskNumberOfDrive(wchar_t letter) {
  const std::wstring volume = std::wstring(L"\\\\.\\") + letter + L":";
  UniqueHandle h(CreateFileW(volume.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
  if (!h) return 0xFFFFFFFFu;
  alignas(8) unsigned char buffer[32] = {};
  DWORD got = 0;
  if (!DeviceIoControl(h.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer, sizeof buffer, &got,
                       nullptr))
    return 0xFFFFFFFFu;
  const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer);
  return extents->Extents[0].DiskNumber;
}

bool IsUsbDisk(uint32_t diskNumber) {
  const std::wstring device = L"\\\\.\\PhysicalDrive" + std::to_wstring(static_cast<int32_t>(diskNumber));
  UniqueHandle h(CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
  if (!h) return false;
  STORAGE_PROPERTY_QUERY query = {};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  alignas(8) unsigned char buffer[512] = {};
  DWORD got = 0;
  if (!DeviceIoControl(h.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer, sizeof buffer, &got,
                       nullptr))
    return false;
  return reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer)->BusType == BusTypeUsb;
}
