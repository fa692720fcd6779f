// Drive letters that the "linked_letters" CTest fixture links to fresh
// scratch folders for the length of a test run (tests/support/link_letters.sh;
// the list in tests/engine/CMakeLists.txt is the same). Tests that use them
// hold the resource lock of the same name, so no two write there at once.
#pragma once

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>

// P: program drive, R: system drive, T: install target, U: EFI system
// partition (as mounted), V: the mounted ISO's content, W: another fixed drive.
constexpr wchar_t kLinkedLetters[] = L"PRTUVW";

// The letters the "stick_letters" fixture links for the stick tests
// (tests/usbmaker/CMakeLists.txt): the sticks of their stick worlds sit there.
constexpr wchar_t kStickLetters[] = L"EFG";

// True when a test fixture links `letter` for the tests that use it: it exists
// only while such a test may run, so no other test may count on it being
// there or not.
inline bool IsFixtureLetter(wchar_t letter) {
  const wchar_t upper = static_cast<wchar_t>(towupper(letter));
  return upper && (wcschr(kLinkedLetters, upper) || wcschr(kStickLetters, upper));
}

// True when `letter` is one of ours: its root holds the fixture's marker.
inline bool IsLinkedLetter(wchar_t letter) {
  const std::wstring marker = std::wstring(1, letter) + L":\\.vardelo-linked";
  return GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes everything below `folder` but the marker, whatever the attributes.
inline void EmptyLinkedFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L".." || name == L".vardelo-linked") continue;
    const std::wstring path = folder + L"\\" + name;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      EmptyLinkedFolder(path);
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

// Empties every linked letter; false when one of them is not linked (the
// fixture did not run), in which case nothing is touched.
inline bool ResetLinkedLetters() {
  for (const wchar_t* l = kLinkedLetters; *l; ++l)
    if (!IsLinkedLetter(*l)) return false;
  for (const wchar_t* l = kLinkedLetters; *l; ++l) EmptyLinkedFolder(std::wstring(1, *l) + L":");
  return true;
}
