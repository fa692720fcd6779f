// winsock2.h must come before windows.h for the IP helper's types.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "core/machine.h"

#include <cstdio>
#include <cstring>

#include "core/handle.h"
#include "core/text.h"

namespace {

// The key whose subkeys each hold one device's NetCfgInstanceId and Characteristics values; it is
// opened with read access only and searched by the registry form of GetAdapterCharacteristics.
const char kNetClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

// Forwards each query unchanged to the system functions, so the enumeration code reaches the
// system only through the INetAdapterSource interface.
class SystemAdapterSource : public INetAdapterSource {
 public:
  ULONG GetAdaptersAddresses(void* buffer, ULONG* size) override {
    return ::GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr,
                                  static_cast<IP_ADAPTER_ADDRESSES*>(buffer), size);
  }
  ULONG GetAdaptersInfo(void* buffer, ULONG* size) override {
    return ::GetAdaptersInfo(static_cast<IP_ADAPTER_INFO*>(buffer), size);
  }
  // The scope prefix reaches this file's registry-searching free function rather than calling this
  // member again.
  uint32_t GetAdapterCharacteristics(const std::string& adapterName) override {
    return ::GetAdapterCharacteristics(adapterName);
  }
};

// A block from the process heap, freed with it.
class HeapBlock {
 public:
  // HeapAlloc is called with flags 0, so a failed allocation gives null instead of raising; every
  // user checks get() first.
  explicit HeapBlock(ULONG size) : p_(HeapAlloc(GetProcessHeap(), 0, size)) {}
  ~HeapBlock() {
    if (p_) HeapFree(GetProcessHeap(), 0, p_);
  }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  void* get() const { return p_; }

 private:
  void* p_;
};

// Joins the bytes as upper-case hex pairs with '-': 6 bytes give 17 characters, 8 bytes give 23,
// which the 32-byte buffer holds with its NUL. Any other length leaves the zeroed buffer and so
// returns "".
std::string MacText(const BYTE* address, ULONG length) {
  char text[32] = {};
  if (length == 6) {
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
  } else if (length == 8) {
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X", address[0], address[1],
                  address[2], address[3], address[4], address[5], address[6], address[7]);
  }
  return text;
}

// Characters that code page 936 lacks become '?': a description is only
// shown, never compared.
std::string DescriptionText(const wchar_t* text) {
  if (!text || !*text) return {};
  // With length -1 the measured size n counts the terminating NUL, so 0 (a failure) and 1 (only
  // the NUL) both mean there is no text.
  const int n = WideCharToMultiByte(kAnsiCodePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(kAnsiCodePage, 0, text, -1, &out[0], n, nullptr, nullptr);
  // Drops the NUL that the second call wrote into the last of the n bytes.
  out.resize(static_cast<size_t>(n) - 1);
  return out;
}

// Characteristics that could not be read (all bits set) are not physical.
bool IsPhysical(uint32_t characteristics) {
  // kNoCharacteristics has every bit set, kNcfPhysical included, so it must be ruled out before
  // the bit test.
  return characteristics != kNoCharacteristics && (characteristics & kNcfPhysical) != 0;
}

// Walks the list in the order the system gave it, so that order decides between equal candidates;
// `mac` is written only on a match.
template <class Test>
bool SelectFirst(const std::vector<NetAdapterRecord>& list, std::string& mac, Test test) {
  for (const NetAdapterRecord& r : list) {
    if (test(r)) {
      mac = r.mac;
      return true;
    }
  }
  return false;
}


}  // namespace

INetAdapterSource& SystemNetAdapters() {
  // Built on the first call and kept until the process ends, so the reference used as a default
  // argument stays valid.
  static SystemAdapterSource source;
  return source;
}

std::string GetMachineMac(INetAdapterSource& source) {
  std::vector<NetAdapterRecord> list;
  // A non-empty text is a status such as ":3:1"; it is returned in place of a MAC.
  const std::string status = EnumAdaptersAddresses(list, source);
  if (!status.empty()) return status;
  std::string mac;
  // The selectors are tried in order of preference, and evaluation stops at the first that finds a
  // record.
  if (SelectWiredMac(list, mac) || SelectWirelessMac(list, mac) || SelectAnyMac(list, mac)) return mac;
  return {};
}

std::string EnumAdaptersAddresses(std::vector<NetAdapterRecord>& out, INetAdapterSource& source) {
  // A first guess; when the call answers ERROR_BUFFER_OVERFLOW it has written the needed size into
  // `size`, so the next attempt allocates that much.
  ULONG size = 15000;
  // Three attempts allow for a list that grows between the size report and the next call; after
  // them, or on any other error, the older list is read instead.
  for (int attempt = 0; attempt < 3; ++attempt) {
    HeapBlock buffer(size);
    if (!buffer.get()) break;
    const ULONG result = source.GetAdaptersAddresses(buffer.get(), &size);
    if (result == ERROR_BUFFER_OVERFLOW) continue;
    if (result != NO_ERROR) break;
    // `out` is cleared here and before the fallback, so it never mixes earlier records with new
    // ones.
    out.clear();
    for (auto* a = static_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); a; a = a->Next) {
      // An adapter without a name cannot be matched in the registry and is skipped.
      if (!a->AdapterName || !*a->AdapterName) continue;
      NetAdapterRecord r;
      r.characteristics = source.GetAdapterCharacteristics(a->AdapterName);
      // A length other than 6 or 8 gives an empty MAC, but the record is kept; every selector
      // needs addressLength 6 and so passes it over.
      r.mac = MacText(a->PhysicalAddress, a->PhysicalAddressLength);
      r.description = DescriptionText(a->Description);
      r.ifType = a->IfType;
      r.addressLength = a->PhysicalAddressLength;
      out.push_back(std::move(r));
    }
    return {};
  }
  out.clear();
  return EnumAdaptersInfo(out, source);
}

std::string EnumAdaptersInfo(std::vector<NetAdapterRecord>& out, INetAdapterSource& source) {
  ULONG size = 0;
  // The size query is expected to answer ERROR_BUFFER_OVERFLOW with the needed size; any other
  // answer ends with ":3:1".
  if (source.GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return ":3:1";
  HeapBlock buffer(size);
  if (!buffer.get()) return ":4:1";
  if (source.GetAdaptersInfo(buffer.get(), &size) != NO_ERROR) return ":5:1";
  for (auto* a = static_cast<const IP_ADAPTER_INFO*>(buffer.get()); a; a = a->Next) {
    if (a->AddressLength < 6 || a->AddressLength > 8) continue;
    if (std::strcmp(a->IpAddressList.IpAddress.String, "0.0.0.0") == 0) continue;
    if (!a->AdapterName[0]) continue;
    NetAdapterRecord r;
    r.characteristics = source.GetAdapterCharacteristics(a->AdapterName);
    r.ifType = a->Type;
    r.addressLength = a->AddressLength;
    r.mac = MacText(a->Address, a->AddressLength == 6 ? 6 : 8);
    // This list already gives a narrow string, so it is copied without conversion.
    r.description = a->Description;
    out.push_back(std::move(r));
  }
  return {};
}

uint32_t GetAdapterCharacteristics(const std::string& adapterName) {
  UniqueRegKey classKey;
  // put() hands the open call the key's slot; classKey closes the key when the search returns.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kNetClassKey, 0, KEY_READ, classKey.put()) != ERROR_SUCCESS)
    return kNoCharacteristics;
  return GetAdapterCharacteristics(classKey.get(), adapterName);
}

uint32_t GetAdapterCharacteristics(HKEY classKey, const std::string& adapterName) {
  // Every subkey is looked at: the numbered ones may have gaps where devices
  // were removed.
  char subName[256];
  for (DWORD i = 0;; ++i) {
    // Reset on every pass because RegEnumKeyExA overwrites it with the length of the name it
    // returned.
    DWORD nameLength = sizeof subName;
    const LONG r = RegEnumKeyExA(classKey, i, subName, &nameLength, nullptr, nullptr, nullptr, nullptr);
    // A name too long for the buffer is no adapter's; any other error would
    // come again for every index.
    if (r == ERROR_MORE_DATA) continue;
    // ERROR_NO_MORE_ITEMS after the last subkey ends the search here.
    if (r != ERROR_SUCCESS) break;
    UniqueRegKey sub;
    if (RegOpenKeyExA(classKey, subName, 0, KEY_READ, sub.put()) != ERROR_SUCCESS) continue;
    char id[261] = {};
    DWORD type = 0;
    // One byte less than the buffer: the final zero is never written, so `id` stays terminated
    // even if the stored value lacks its NUL.
    DWORD idSize = 260;
    if (RegQueryValueExA(sub.get(), "NetCfgInstanceId", nullptr, &type, reinterpret_cast<BYTE*>(id), &idSize) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      continue;
    if (_stricmp(id, adapterName.c_str()) != 0) continue;
    // A matching subkey without a DWORD "Characteristics" does not end the search; later subkeys
    // are still looked at.
    DWORD value = 0;
    DWORD valueSize = sizeof value;
    if (RegQueryValueExA(sub.get(), "Characteristics", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &valueSize) == ERROR_SUCCESS &&
        type == REG_DWORD)
      return value;
  }
  return kNoCharacteristics;
}

bool SelectWiredMac(const std::vector<NetAdapterRecord>& list, std::string& mac) {
  return SelectFirst(list, mac, [](const NetAdapterRecord& r) {
    // Any physical adapter whose interface type is not IEEE 802.11 counts as wired here; only
    // 6-byte addresses qualify.
    return IsPhysical(r.characteristics) && r.ifType != kIfTypeIeee80211 && r.addressLength == 6;
  });
}

bool SelectWirelessMac(const std::vector<NetAdapterRecord>& list, std::string& mac) {
  return SelectFirst(list, mac, [](const NetAdapterRecord& r) {
    return IsPhysical(r.characteristics) && r.ifType == kIfTypeIeee80211 && r.addressLength == 6;
  });
}

bool SelectAnyMac(const std::vector<NetAdapterRecord>& list, std::string& mac) {
  // The last resort ignores characteristics and type, so an adapter that is not physical can
  // supply the MAC.
  return SelectFirst(list, mac, [](const NetAdapterRecord& r) { return r.addressLength == 6; });
}
