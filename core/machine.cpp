#include "core/machine.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdio>
#include <vector>

// First six-byte adapter address that the IP helper lists.
std::string GetMachineMac() {
  ULONG size = 0;
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return {};
  std::vector<unsigned char> buffer(size);
  auto* info = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  if (GetAdaptersInfo(info, &size) != NO_ERROR) return {};
  for (; info; info = info->Next) {
    if (info->AddressLength != 6) continue;
    char text[32];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", info->Address[0], info->Address[1],
                  info->Address[2], info->Address[3], info->Address[4], info->Address[5]);
    return text;
  }
  return {};
}
