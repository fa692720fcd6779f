// CDuiString: the library's wide text value.
#pragma once

#include "duilib/UIDefine.h"

namespace DuiLib {

// Copies are deep, moves take over a heap block, and short strings never touch the heap.
class UILIB_API CDuiString {
 public:
  CDuiString();
  CDuiString(const wchar_t* text, int length = -1);
  CDuiString(wchar_t ch);
  CDuiString(const CDuiString& other);
  CDuiString(CDuiString&& other) noexcept;
  ~CDuiString();

  CDuiString& operator=(const CDuiString& other);
  CDuiString& operator=(CDuiString&& other) noexcept;
  CDuiString& operator=(const wchar_t* text);
  CDuiString& operator=(wchar_t ch);
  CDuiString& operator+=(const CDuiString& other);
  CDuiString& operator+=(const wchar_t* text);
  CDuiString& operator+=(wchar_t ch);
  CDuiString operator+(const CDuiString& other) const;
  CDuiString operator+(const wchar_t* text) const;

  bool operator==(const wchar_t* text) const;
  bool operator!=(const wchar_t* text) const { return !(*this == text); }
  bool operator==(const CDuiString& other) const { return *this == other.GetData(); }
  bool operator!=(const CDuiString& other) const { return !(*this == other.GetData()); }
  // Ordering is case-sensitive, by wcscmp.
  bool operator<(const CDuiString& other) const { return Compare(other.GetData()) < 0; }
  wchar_t operator[](int index) const { return GetAt(index); }
  // The returned pointer can be invalidated by any later assignment or append to this string.
  operator const wchar_t*() const { return GetData(); }

  const wchar_t* GetData() const { return m_pstr; }
  int GetLength() const { return m_nLength; }
  bool IsEmpty() const { return m_nLength == 0; }
  void Empty();
  wchar_t GetAt(int index) const;
  void SetAt(int index, wchar_t ch);
  void Assign(const wchar_t* text, int length = -1);
  void Append(const wchar_t* text);

  int Compare(const wchar_t* text) const;
  int CompareNoCase(const wchar_t* text) const;
  void MakeUpper();
  void MakeLower();
  CDuiString Left(int length) const;
  CDuiString Mid(int pos, int length = -1) const;
  CDuiString Right(int length) const;
  int Find(wchar_t ch, int pos = 0) const;
  int Find(const wchar_t* text, int pos = 0) const;
  int ReverseFind(wchar_t ch) const;
  int Replace(const wchar_t* from, const wchar_t* to);
  // printf-style formatting with the wide C runtime's rules; any length.
  int Format(const wchar_t* format, ...);

 private:
  // Points either at m_szBuffer or at a malloc block owned by this object; the destructor and
  // Assign tell the two apart by comparing with m_szBuffer.
  wchar_t* m_pstr;
  int m_nLength;
  // Inline storage for up to 63 characters plus the terminator.
  wchar_t m_szBuffer[64];
};

}  // namespace DuiLib
