/*
 * Reads what the system check shows of Windows and asks WMI for installed memory. The registry
 * readers open HKLM's CurrentVersion key through FromVersionKey and hand it to overloads that take
 * an open key. ReadString bounds each value, and CopyOut writes into the caller's buffer or
 * empties it. QueryPhysicalMemory sets up COM for its own call, chains WMI steps where each runs
 * only if the last succeeded, sums module capacities, and releases everything it acquired on every
 * path.
 */
#include "core/sysinfo.h"

#include <objbase.h>
#include <wbemidl.h>

#include <cwchar>
#include <iostream>
#include <string>

#include "core/handle.h"
#include "core/text.h"

namespace {

const wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

struct Edition {
  const wchar_t* id;
  const wchar_t* text;
};
// Matched against EditionID exactly and with case; the first equal id wins.
const Edition kEditions[] = {
    {L"Starter", L"简易版"},          {L"HomeBasic", L"家庭普通版"}, {L"HomePremium", L"家庭高级版"},
    {L"Professional", L"专业版"},     {L"Ultimate", L"旗舰版"},      {L"Enterprise", L"企业版"},
    {L"Core", L"家庭版"},
};

// A string value of at most `maxChars` characters; false when missing, of
// another type or longer.
bool ReadString(HKEY key, const wchar_t* name, size_t maxChars, std::wstring& value) {
  // Room for the text and its terminator, and one more so that the text read
  // always ends within the buffer, stored with a terminator or not.
  std::wstring buffer(maxChars + 2, L'\0');
  DWORD type = 0;
  // Offers the registry one character less than the buffer holds, so the last character stays zero
  // even for a value stored without a terminator. For maxChars 124 that is 250 bytes of a
  // 126-character buffer.
  DWORD bytes = static_cast<DWORD>((maxChars + 1) * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &bytes) != ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // Taken up to the first zero. A value longer than the offered bytes already failed the query,
  // and one of exactly maxChars+1 characters without a terminator is refused here.
  const std::wstring text = buffer.c_str();
  if (text.size() > maxChars) return false;
  value = text;
  return true;
}

bool CopyOut(const std::wstring& text, wchar_t* out, size_t capacity) {
  if (!out || capacity == 0) return false;
  // The text and its terminator must fit: a capacity of 10 holds at most 9 characters.
  if (text.size() + 1 > capacity) {
    out[0] = L'\0';
    return false;
  }
  std::wmemcpy(out, text.c_str(), text.size() + 1);
  return true;
}

void Clear(wchar_t* out, size_t capacity) {
  if (out && capacity) out[0] = L'\0';
}

// Reads with `read` from the system's CurrentVersion key; false with an
// empty text when the key cannot be opened.
template <class Read>
bool FromVersionKey(wchar_t* out, size_t capacity, Read read) {
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVersionKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    Clear(out, capacity);
    return false;
  }
  return read(key.get(), out, capacity);
}

template <class T>
void Release(T*& p) {
  // The pointer is nulled, so a second call on it does nothing.
  if (p) p->Release();
  p = nullptr;
}

void LogFailure(const char* what, HRESULT hr) {
  std::cout << what << std::hex << static_cast<unsigned long>(hr) << std::dec << std::endl;
}

// Wait for each module of the answer; a WMI service that hangs must not hold
// the system check for ever.
constexpr long kWmiWaitMs = 10000;

}  // namespace

bool GetWindowsProductName(wchar_t* out, size_t capacity) {
  return FromVersionKey(out, capacity, [](HKEY key, wchar_t* o, size_t c) { return GetWindowsProductName(key, o, c); });
}

bool GetWindowsProductName(HKEY versionKey, wchar_t* out, size_t capacity) {
  std::wstring name;
  if (!ReadString(versionKey, L"ProductName", 124, name)) {
    Clear(out, capacity);
    return false;
  }
  TrimSpaces(name);
  return CopyOut(name, out, capacity);
}

bool GetWindowsEditionName(wchar_t* out, size_t capacity) {
  return FromVersionKey(out, capacity, [](HKEY key, wchar_t* o, size_t c) { return GetWindowsEditionName(key, o, c); });
}

bool GetWindowsEditionName(HKEY versionKey, wchar_t* out, size_t capacity) {
  std::wstring id;
  if (!ReadString(versionKey, L"EditionID", 64, id)) {
    Clear(out, capacity);
    // A missing EditionID, one of another type and one over 64 characters all give true with an
    // empty text.
    return true;
  }
  for (const Edition& e : kEditions)
    if (id == e.id) return CopyOut(e.text, out, capacity);
  Clear(out, capacity);
  return false;
}

bool IsWinXP() {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExW(&info)) return false;
#pragma GCC diagnostic pop
  return info.dwMajorVersion == 5 && info.dwMinorVersion == 1;
}

int64_t QueryPhysicalMemory() {
  // Every return after this succeeds pairs it with CoUninitialize, including the one after a
  // security failure.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    LogFailure("Failed to initialize COM library. Error code = 0x", hr);
    return -1;
  }
  hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                            nullptr, EOAC_NONE, nullptr);
  // RPC_E_TOO_LATE means this process already set COM security; the query goes on under that
  // setting.
  if (FAILED(hr) && hr != RPC_E_TOO_LATE) {
    LogFailure("Failed to initialize security. Error code = 0x", hr);
    CoUninitialize();
    return -1;
  }

  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* modules = nullptr;
  int64_t sum = -1;
  BSTR nameSpace = SysAllocString(L"ROOT\\CIMV2");
  BSTR language = SysAllocString(L"WQL");
  BSTR query = SysAllocString(L"SELECT BankLabel,Capacity FROM Win32_PhysicalMemory");

  hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                        reinterpret_cast<void**>(&locator));
  if (FAILED(hr)) {
    LogFailure("Failed to create IWbemLocator object. Err code = 0x", hr);
  } else if (FAILED(hr = locator->ConnectServer(nameSpace, nullptr, nullptr, nullptr, WBEM_FLAG_CONNECT_USE_MAX_WAIT,
                                                nullptr, nullptr, &services))) {
    LogFailure("Could not connect. Error code = 0x", hr);
  } else if (FAILED(hr = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                           RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                           EOAC_NONE))) {
    LogFailure("Could not set proxy blanket. Error code = 0x", hr);
  } else if (FAILED(hr = services->ExecQuery(language, query,
                                             WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                             &modules))) {
    LogFailure("Query for operating system name failed. Error code = 0x", hr);
  } else {
    // Once the query runs, the sum starts at zero, so a machine listing no modules gives 0 rather
    // than -1.
    sum = 0;
    for (;;) {
      IWbemClassObject* module = nullptr;
      ULONG returned = 0;
      // WBEM_S_TIMEDOUT is a success code, so it must be tested before FAILED or a timeout would
      // pass as a module.
      hr = modules->Next(kWmiWaitMs, 1, &module, &returned);
      if (hr == WBEM_S_TIMEDOUT) {
        LogFailure("Memory query timed out. Error code = 0x", hr);
        sum = -1;
        break;
      }
      if (FAILED(hr)) {
        LogFailure("Memory query failed. Error code = 0x", hr);
        sum = -1;
        break;
      }
      // No object returned marks the end of the listing.
      if (returned == 0 || !module) break;

      BSTR text = nullptr;
      if (SUCCEEDED(module->GetObjectText(0, &text)) && text) {
        std::cout << WideToAnsi(L"硬件信息 ") << WideToAnsi(text) << std::endl;
        SysFreeString(text);
      } else {
        std::cout << WideToAnsi(L"硬件信息 ") << "vtProp.bstrVal == NULL" << std::endl;
      }
      // A uint64 property arrives as its decimal text.
      VARIANT capacity;
      VariantInit(&capacity);
      if (SUCCEEDED(module->Get(L"Capacity", 0, &capacity, nullptr, nullptr)) && capacity.vt == VT_BSTR &&
          capacity.bstrVal) {
        // StringToInt64 gives 0 for unreadable text, so such a module adds nothing; a Capacity
        // that is not text is skipped. For example, "8589934592" adds 8 GiB.
        sum += StringToInt64(WideToAnsi(capacity.bstrVal));
      }
      VariantClear(&capacity);
      module->Release();
    }
  }

  Release(modules);
  Release(services);
  Release(locator);
  SysFreeString(query);
  SysFreeString(language);
  SysFreeString(nameSpace);
  CoUninitialize();
  return sum;
}
