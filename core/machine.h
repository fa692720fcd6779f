// Machine identity: the network adapters and the one whose MAC address names
// this PC in the statistics.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kNoCharacteristics = 0xFFFFFFFF;
constexpr uint32_t kNcfPhysical = 0x4;
constexpr uint32_t kIfTypeIeee80211 = 71;

struct NetAdapterRecord {
  // "%02X-..." of a 6- or 8-byte physical address; empty for other lengths.
  std::string mac;
  std::string description;  // ANSI (code page 936)
  uint32_t characteristics = kNoCharacteristics;
  uint32_t ifType = 0;
  uint32_t addressLength = 0;
};

// What the system tells of its network adapters: the two IP helper lists and
// the network class registry. Each call answers as the IP helper function of
// the same name does, for AF_UNSPEC with GAA_FLAG_INCLUDE_PREFIX: it fills
// `buffer` (an IP_ADAPTER_ADDRESSES or IP_ADAPTER_INFO chain) or tells the
// size it needs through `size`.
class INetAdapterSource {
 public:
  virtual ~INetAdapterSource() = default;
  virtual ULONG GetAdaptersAddresses(void* buffer, ULONG* size) = 0;
  virtual ULONG GetAdaptersInfo(void* buffer, ULONG* size) = 0;
  virtual uint32_t GetAdapterCharacteristics(const std::string& adapterName) = 0;
};

// The running system's adapters.
INetAdapterSource& SystemNetAdapters();

// The machine id: the MAC text of the first wired physical adapter, else of
// the first wireless physical one, else of the first with a 6-byte address;
// "" when there is none; the status text when no list could be obtained.
std::string GetMachineMac(INetAdapterSource& source = SystemNetAdapters());

// Fill `out` from the full adapter list (falling back to EnumAdaptersInfo);
// return "" or the fallback's status text.
std::string EnumAdaptersAddresses(std::vector<NetAdapterRecord>& out, INetAdapterSource& source = SystemNetAdapters());
// Fill `out` from the older list; "" or ":3:1" (size query failed), ":4:1"
// (no memory), ":5:1" (list query failed).
std::string EnumAdaptersInfo(std::vector<NetAdapterRecord>& out, INetAdapterSource& source = SystemNetAdapters());

// The "Characteristics" of the adapter whose "NetCfgInstanceId" is
// `adapterName` (ignoring case), among the subkeys of the network adapter
// class key; kNoCharacteristics when not found. The second form searches the
// given open class key.
uint32_t GetAdapterCharacteristics(const std::string& adapterName);
uint32_t GetAdapterCharacteristics(HKEY classKey, const std::string& adapterName);

// Copy the MAC of the first record that passes the selector's test into `mac`
// and return true; false with `mac` unchanged when none does. Characteristics
// that could not be read never count as physical.
bool SelectWiredMac(const std::vector<NetAdapterRecord>& list, std::string& mac);
bool SelectWirelessMac(const std::vector<NetAdapterRecord>& list, std::string& mac);
bool SelectAnyMac(const std::vector<NetAdapterRecord>& list, std::string& mac);
