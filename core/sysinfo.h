// What the system check shows of Windows and the hardware: product name,
// edition, Windows XP or not, installed memory.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The "ProductName" of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion
// without leading and trailing blanks. False (and `out` empty when it has
// room) when it cannot be read or does not fit in `capacity` characters with
// its terminator. The second form reads the given open key.
bool GetWindowsProductName(wchar_t* out, size_t capacity);
bool GetWindowsProductName(HKEY versionKey, wchar_t* out, size_t capacity);
template <size_t N>
bool GetWindowsProductName(wchar_t (&out)[N]) { return GetWindowsProductName(out, N); }

// The edition in Chinese, from the same key's "EditionID": "专业版" for
// "Professional" and so on. True with an empty text when the system names no
// edition; false with an empty text for an edition not in the table, or when
// the key cannot be opened.
bool GetWindowsEditionName(wchar_t* out, size_t capacity);
bool GetWindowsEditionName(HKEY versionKey, wchar_t* out, size_t capacity);
template <size_t N>
bool GetWindowsEditionName(wchar_t (&out)[N]) { return GetWindowsEditionName(out, N); }

// True on Windows XP (version 5.1) only.
bool IsWinXP();

// The sum of the capacities of the memory modules that WMI lists, in bytes;
// -1 when WMI cannot be asked or does not answer in time. Initialises COM on
// the calling thread (multithreaded) for the call.
int64_t QueryPhysicalMemory();
