/*
 * Tests the machine id GetMachineMac derives from network adapter lists, with FakeAdapterSource
 * standing in for the IP helper and registry so each list call can be scripted to overflow, fail
 * or succeed. EnumAdaptersAddresses reads the full list, retrying on overflow; when that fails,
 * the older list from EnumAdaptersInfo is used, and when neither can be had, a status text becomes
 * the id. The tests check the records built, the buffer sizes asked for and the chosen id.
 * GetAdapterCharacteristics is tried on a temporary registry key shaped like a network class key,
 * and a last test runs on the real adapters.
 */
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "core/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>

#include "core/text.h"
#include "tests/support/temp_reg_key.h"

namespace {

constexpr uint32_t kWifiPhysical = 0x84;  // physical, hidden from bindings
constexpr uint32_t kWiredPhysical = 0x4;
constexpr uint32_t kVirtual = 0x1;
constexpr ULONG kEthernet = 6;
constexpr ULONG kWireless = 71;

// One scripted adapter; description and ip have defaults, so most cases give only name, address,
// type and characteristics. The address may have any length, to try the handling of lengths other
// than six.
struct FakeAdapter {
  std::string name;
  std::vector<BYTE> address;
  ULONG ifType;
  uint32_t characteristics;
  std::wstring description = L"adapter";
  std::string ip = "192.168.1.20";
};

// Adapters as the IP helper would list them. Each list call answers with the
// next scripted result (NO_ERROR once the script is used up).
class FakeAdapterSource : public INetAdapterSource {
 public:
  explicit FakeAdapterSource(std::vector<FakeAdapter> adapters) : adapters_(std::move(adapters)) {}

  // Results handed out one per call to GetAdaptersAddresses and GetAdaptersInfo respectively.
  std::deque<ULONG> addressesScript;
  std::deque<ULONG> infoScript;
  ULONG infoSize = 0;  // 0: what the adapters need
  std::vector<ULONG> addressesSizes;  // the size given to each call

  ULONG GetAdaptersAddresses(void* buffer, ULONG* size) override {
    // Recorded before anything else, so the test sees the size each attempt asked for, overflowing
    // ones included.
    addressesSizes.push_back(*size);
    const ULONG scripted = Next(addressesScript);
    // An overflow grows the asked size by 4096, so a caller taking the size the call wrote back
    // passes 15000 + 4096 next time.
    if (scripted == ERROR_BUFFER_OVERFLOW) {
      *size += 4096;
      return scripted;
    }
    if (scripted != NO_ERROR) return scripted;
    if (adapters_.empty()) return ERROR_NO_DATA;
    // The first entry lies in the caller's buffer; the rest and the texts
    // live here, which is as good for a reader of the chain.
    chain_.assign(adapters_.size(), IP_ADAPTER_ADDRESSES{});
    for (size_t i = 0; i < adapters_.size(); ++i) {
      IP_ADAPTER_ADDRESSES& a = chain_[i];
      const FakeAdapter& f = adapters_[i];
      a.AdapterName = const_cast<char*>(f.name.c_str());
      a.Description = const_cast<wchar_t*>(f.description.c_str());
      a.PhysicalAddressLength = static_cast<DWORD>(f.address.size());
      // At most the eight bytes PhysicalAddress holds are copied, while PhysicalAddressLength
      // keeps the true length, so a nine-byte address reports 9.
      std::memcpy(a.PhysicalAddress, f.address.data(), std::min<size_t>(f.address.size(), 8));
      a.IfType = f.ifType;
      a.Next = i + 1 < chain_.size() ? &chain_[i + 1] : nullptr;
    }
    std::memcpy(buffer, &chain_[0], sizeof(IP_ADAPTER_ADDRESSES));
    return NO_ERROR;
  }

  ULONG GetAdaptersInfo(void* buffer, ULONG* size) override {
    // By default one IP_ADAPTER_INFO per adapter; infoSize lets a test demand an amount the caller
    // cannot allocate, such as 0xFFFFFFF0.
    const ULONG need = infoSize ? infoSize : static_cast<ULONG>(adapters_.size() * sizeof(IP_ADAPTER_INFO));
    // A size query, with no buffer or a short one, uses one script entry: NO_ERROR gives the usual
    // ERROR_BUFFER_OVERFLOW, anything else ERROR_NO_DATA, so {ERROR_NO_DATA} makes the size query
    // itself fail.
    if (!buffer || *size < need) {
      *size = need;
      return Next(infoScript) == NO_ERROR ? ERROR_BUFFER_OVERFLOW : ERROR_NO_DATA;
    }
    // The filling call uses the next entry, so {NO_ERROR, ERROR_INVALID_DATA} lets the size query
    // pass and the query proper fail.
    const ULONG scripted = Next(infoScript);
    if (scripted != NO_ERROR) return scripted;
    auto* info = static_cast<IP_ADAPTER_INFO*>(buffer);
    for (size_t i = 0; i < adapters_.size(); ++i) {
      IP_ADAPTER_INFO& a = info[i];
      const FakeAdapter& f = adapters_[i];
      a = IP_ADAPTER_INFO{};
      // Copying one byte less than each field into a zeroed struct leaves every text terminated.
      std::strncpy(a.AdapterName, f.name.c_str(), sizeof a.AdapterName - 1);
      std::strncpy(a.Description, WideToAnsi(f.description).c_str(), sizeof a.Description - 1);
      a.AddressLength = static_cast<UINT>(f.address.size());
      std::memcpy(a.Address, f.address.data(), std::min<size_t>(f.address.size(), 8));
      a.Type = f.ifType;
      // 15 characters plus the zero already there fill the 16-byte address text.
      std::strncpy(a.IpAddressList.IpAddress.String, f.ip.c_str(), 15);
      // Entries are linked inside the caller's buffer, unlike the full list's chain.
      a.Next = i + 1 < adapters_.size() ? &info[i + 1] : nullptr;
    }
    return NO_ERROR;
  }

  // An unknown name gives kNoCharacteristics.
  uint32_t GetAdapterCharacteristics(const std::string& adapterName) override {
    for (const FakeAdapter& f : adapters_)
      if (f.name == adapterName) return f.characteristics;
    return kNoCharacteristics;
  }

 private:
  // An empty script answers NO_ERROR, so unscripted calls succeed.
  static ULONG Next(std::deque<ULONG>& script) {
    if (script.empty()) return NO_ERROR;
    const ULONG r = script.front();
    script.pop_front();
    return r;
  }

  std::vector<FakeAdapter> adapters_;
  // Rebuilt on each successful full-list call; the chain the caller reads lives only as long as
  // this source.
  std::vector<IP_ADAPTER_ADDRESSES> chain_;
};

// Six-byte addresses differing only in the last byte, giving ids 00-1A-2B-3C-4D-xx.
std::vector<BYTE> Mac6(BYTE last) { return {0x00, 0x1a, 0x2b, 0x3c, 0x4d, last}; }

TEST(MachineMacTest, ChoosesWiredThenWirelessThenAnyPhysicalAddress) {
  struct Case {
    const char* name;
    std::vector<FakeAdapter> adapters;
    std::string id;
  };
  // A physical wired adapter comes first, then a physical wireless one, then the first adapter
  // with a six-byte address; an empty name, unreadable characteristics or another address length
  // keeps an adapter from counting as physical, and with no six-byte address at all the id is
  // empty.
  const Case cases[] = {
      {"wired listed after wireless",
       {{"{W}", Mac6(1), kWireless, kWifiPhysical}, {"{E}", Mac6(2), kEthernet, kWiredPhysical}},
       "00-1A-2B-3C-4D-02"},
      {"wireless is the only physical one",
       {{"{V}", Mac6(1), kEthernet, kVirtual}, {"{W}", Mac6(2), kWireless, kWifiPhysical}},
       "00-1A-2B-3C-4D-02"},
      {"only virtual adapters: the first",
       {{"{V1}", Mac6(0xa1), kEthernet, kVirtual}, {"{V2}", Mac6(0xa2), kEthernet, 0}},
       "00-1A-2B-3C-4D-A1"},
      {"unreadable characteristics are not physical",
       {{"{X}", Mac6(1), kEthernet, kNoCharacteristics}, {"{W}", Mac6(2), kWireless, kWifiPhysical}},
       "00-1A-2B-3C-4D-02"},
      {"an 8-byte address is never chosen",
       {{"{F}", {1, 2, 3, 4, 5, 6, 7, 8}, kEthernet, kWiredPhysical}, {"{V}", Mac6(3), kEthernet, kVirtual}},
       "00-1A-2B-3C-4D-03"},
      {"an unnamed adapter is left out",
       {{"", Mac6(1), kEthernet, kWiredPhysical}, {"{V}", Mac6(4), kEthernet, kVirtual}},
       "00-1A-2B-3C-4D-04"},
      {"no 6-byte address at all", {{"{L}", {}, 24, kVirtual}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAdapterSource source(c.adapters);
    // The adapter source is passed in, so the system lists are not touched.
    EXPECT_EQ(GetMachineMac(source), c.id);
  }
}

TEST(MachineMacTest, RecordsOfTheFullAdapterList) {
  // A six-byte, an eight-byte and an empty address, with descriptions holding characters the ANSI
  // code page has and one it lacks.
  FakeAdapterSource source({
      {"{A}", Mac6(0xef), kEthernet, kWiredPhysical, L"Realtek 以太网控制器"},
      {"{B}", {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3}, kEthernet, kVirtual, L"Tunnel \u2603"},
      {"{C}", {}, 24, kNoCharacteristics, L"Loopback"},
  });
  std::vector<NetAdapterRecord> list;
  // An empty status means the full list was read.
  EXPECT_EQ(EnumAdaptersAddresses(list, source), "");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].mac, "00-1A-2B-3C-4D-EF");
  EXPECT_EQ(list[0].description, WideToAnsi(L"Realtek 以太网控制器"));
  EXPECT_EQ(list[0].characteristics, kWiredPhysical);
  EXPECT_EQ(list[0].ifType, kEthernet);
  EXPECT_EQ(list[0].addressLength, 6u);
  // An eight-byte address is written with all eight bytes.
  EXPECT_EQ(list[1].mac, "DE-AD-BE-EF-00-01-02-03");
  EXPECT_EQ(list[1].description, "Tunnel ?") << "a character 936 lacks must not empty the text";
  // An adapter without an address still gets a record, with an empty mac.
  EXPECT_EQ(list[2].mac, "");
  EXPECT_EQ(list[2].characteristics, kNoCharacteristics);
}

TEST(MachineMacTest, FullListRetriesThenFallsBackToTheOlderList) {
  const std::vector<FakeAdapter> adapters = {{"{A}", Mac6(1), kEthernet, kWiredPhysical}};
  struct Case {
    const char* name;
    std::deque<ULONG> addresses, info;
    ULONG infoSize;
    std::string status;
    size_t calls;
  };
  // One overflow then success takes 2 attempts; three overflows end the full list after three
  // attempts and another error after one, and in both the older list succeeds, so the status stays
  // empty. Each failing step of the older list gives its own status text.
  const Case cases[] = {
      {"grows once", {ERROR_BUFFER_OVERFLOW}, {}, 0, "", 2},
      {"three overflows fall back", {ERROR_BUFFER_OVERFLOW, ERROR_BUFFER_OVERFLOW, ERROR_BUFFER_OVERFLOW}, {}, 0, "", 3},
      {"another error falls back", {ERROR_NOT_SUPPORTED}, {}, 0, "", 1},
      {"older list: size query fails", {ERROR_NOT_SUPPORTED}, {ERROR_NO_DATA}, 0, ":3:1", 1},
      {"older list: no memory", {ERROR_NOT_SUPPORTED}, {}, 0xFFFFFFF0u, ":4:1", 1},
      {"older list: query fails", {ERROR_NOT_SUPPORTED}, {NO_ERROR, ERROR_INVALID_DATA}, 0, ":5:1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAdapterSource source(adapters);
    source.addressesScript = c.addresses;
    source.infoScript = c.info;
    source.infoSize = c.infoSize;
    std::vector<NetAdapterRecord> list;
    EXPECT_EQ(EnumAdaptersAddresses(list, source), c.status);
    EXPECT_EQ(source.addressesSizes.size(), c.calls);
    // Every case's first attempt asks for 15000 bytes.
    EXPECT_EQ(source.addressesSizes.front(), 15000u);
    if (c.calls > 1) {
      EXPECT_EQ(source.addressesSizes[1], 15000u + 4096) << "the size the call asked for";
    }
    // A read list holds the one adapter; a failed one leaves the vector empty.
    EXPECT_EQ(list.size(), c.status.empty() ? 1u : 0u);
    // When no list can be had, the machine id is the status text.
    FakeAdapterSource again(adapters);
    again.addressesScript = c.addresses;
    again.infoScript = c.info;
    again.infoSize = c.infoSize;
    EXPECT_EQ(GetMachineMac(again), c.status.empty() ? "00-1A-2B-3C-4D-01" : c.status);
  }
}

TEST(MachineMacTest, OlderListKeepsAddressedAdaptersOfSixToEightBytes) {
  FakeAdapterSource source({
      {"{5}", {1, 2, 3, 4, 5}, kEthernet, kWiredPhysical},
      {"{6}", Mac6(6), kEthernet, kWiredPhysical},
      {"{7}", {1, 2, 3, 4, 5, 6, 7}, kEthernet, kVirtual},
      {"{8}", {1, 2, 3, 4, 5, 6, 7, 8}, kWireless, kWifiPhysical},
      {"{9}", {1, 2, 3, 4, 5, 6, 7, 8, 9}, kEthernet, kVirtual},
      {"{Z}", Mac6(0xa0), kEthernet, kWiredPhysical, L"no address", "0.0.0.0"},
      {"", Mac6(0xb0), kEthernet, kWiredPhysical},
  });
  std::vector<NetAdapterRecord> list;
  EXPECT_EQ(EnumAdaptersInfo(list, source), "");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].mac, "00-1A-2B-3C-4D-06");
  EXPECT_EQ(list[1].mac, "01-02-03-04-05-06-07-00") << "7 bytes take the 8-byte form";
  // addressLength keeps the true 7 though the mac is padded with a zero byte.
  EXPECT_EQ(list[1].addressLength, 7u);
  EXPECT_EQ(list[2].mac, "01-02-03-04-05-06-07-08");
  EXPECT_EQ(list[2].characteristics, kWifiPhysical);
  EXPECT_EQ(list[2].ifType, kWireless);
}

// A network class key of our own, since the test system has none.
TEST(AdapterCharacteristicsTest, OfTheAdapterWithThatInstanceId) {
  TempRegKey key;
  // Subkeys 0000, 0003 and 0004 leave a gap, one id is in lower case, 0004 has no Characteristics,
  // and Properties has no id at all; the lookups must get past all of these.
  key.SetString(L"0000", L"NetCfgInstanceId", L"{AAAA-1}");
  key.SetDword(L"0000", L"Characteristics", 0x84);
  key.SetString(L"0003", L"NetCfgInstanceId", L"{bbbb-2}");  // after a gap in the numbering
  key.SetDword(L"0003", L"Characteristics", 0x4);
  key.SetString(L"0004", L"NetCfgInstanceId", L"{CCCC-3}");  // no characteristics
  key.CreateSubkey(L"Properties");
  EXPECT_EQ(GetAdapterCharacteristics(key.get(), "{AAAA-1}"), 0x84u);
  EXPECT_EQ(GetAdapterCharacteristics(key.get(), "{BBBB-2}"), 0x4u) << "ignoring case";
  EXPECT_EQ(GetAdapterCharacteristics(key.get(), "{CCCC-3}"), kNoCharacteristics);
  EXPECT_EQ(GetAdapterCharacteristics(key.get(), "{DDDD-4}"), kNoCharacteristics);
  // The test system has no network class key at all.
  EXPECT_EQ(GetAdapterCharacteristics("{AAAA-1}"), kNoCharacteristics);
}

// A class key whose subkeys cannot be listed (here: opened without the right
// to) answers "not found" instead of asking again for ever.
TEST(AdapterCharacteristicsTest, AKeyThatCannotBeListedIsNotFound) {
  TempRegKey key;
  key.SetString(L"0000", L"NetCfgInstanceId", L"{AAAA-1}");
  key.SetDword(L"0000", L"Characteristics", 0x84);
  UniqueRegKey valuesOnly;
  // Reopened with only KEY_QUERY_VALUE, the key cannot have its subkeys enumerated.
  ASSERT_EQ(RegOpenKeyExW(key.get(), L"", 0, KEY_QUERY_VALUE, valuesOnly.put()), ERROR_SUCCESS);
  EXPECT_EQ(GetAdapterCharacteristics(valuesOnly.get(), "{AAAA-1}"), kNoCharacteristics);
}

// The running system's lists (the test machine's own adapters) go through
// the same code: whatever they hold, the id has one of the documented forms.
TEST(MachineMacTest, SystemAdaptersGiveAWellFormedId) {
  // On real adapters the id is empty, a status text starting with ':', or 17 characters of six hex
  // pairs joined by '-'.
  const std::string id = GetMachineMac();
  if (!id.empty() && id[0] != ':') {
    ASSERT_EQ(id.size(), 17u) << id;
    // Dashes stand at positions 2, 5, 8, 11 and 14.
    for (size_t i = 2; i < id.size(); i += 3) EXPECT_EQ(id[i], '-') << id;
  }
}

}  // namespace
