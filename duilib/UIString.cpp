/*
 * Implements CDuiString, a wide string with small-buffer storage: text under 64 characters lives
 * in the inline m_szBuffer and longer text in a malloc block owned through m_pstr. Most changes go
 * through Assign, which copies the source before releasing old storage, so sources pointing into
 * the string itself still work. Append, Replace, Format and the slicing methods build new text
 * elsewhere and pass it to Assign or a constructor, while SetAt, MakeUpper and MakeLower edit the
 * buffer in place. Move operations steal a heap block and copy inline text.
 */
#include "duilib/UIString.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace DuiLib {

CDuiString::CDuiString() : m_pstr(m_szBuffer), m_nLength(0) { m_szBuffer[0] = 0; }

CDuiString::CDuiString(const wchar_t* text, int length) : CDuiString() { Assign(text, length); }

// A null character gives an empty string.
CDuiString::CDuiString(wchar_t ch) : CDuiString() {
  m_szBuffer[0] = ch;
  m_szBuffer[1] = 0;
  m_nLength = ch ? 1 : 0;
}

CDuiString::CDuiString(const CDuiString& other) : CDuiString() { Assign(other.m_pstr, other.m_nLength); }

CDuiString::CDuiString(CDuiString&& other) noexcept : CDuiString() { *this = static_cast<CDuiString&&>(other); }

CDuiString::~CDuiString() {
  if (m_pstr != m_szBuffer) free(m_pstr);
}

CDuiString& CDuiString::operator=(const CDuiString& other) {
  if (this != &other) Assign(other.m_pstr, other.m_nLength);
  return *this;
}

CDuiString& CDuiString::operator=(CDuiString&& other) noexcept {
  if (this == &other) return *this;
  // A heap block is handed over without copying and the source is left as an empty inline string;
  // inline text must be copied because m_szBuffer belongs to the other object.
  if (other.m_pstr != other.m_szBuffer) {
    if (m_pstr != m_szBuffer) free(m_pstr);
    m_pstr = other.m_pstr;
    m_nLength = other.m_nLength;
    other.m_pstr = other.m_szBuffer;
    other.m_szBuffer[0] = 0;
    other.m_nLength = 0;
  } else {
    Assign(other.m_pstr, other.m_nLength);
  }
  return *this;
}

CDuiString& CDuiString::operator=(const wchar_t* text) {
  Assign(text);
  return *this;
}

CDuiString& CDuiString::operator=(wchar_t ch) {
  wchar_t s[2] = {ch, 0};
  Assign(s);
  return *this;
}

// A null text counts as empty, and a negative length means the text runs to its terminator.
void CDuiString::Assign(const wchar_t* text, int length) {
  if (!text) text = L"";
  if (length < 0) length = static_cast<int>(wcslen(text));
  // The source may lie inside our own buffer (Mid, Left on ourselves): copy first.
  wchar_t* buffer = m_szBuffer;
  wchar_t local[64];
  const bool inside = text >= m_pstr && text <= m_pstr + m_nLength;
  // Short text goes through a local copy first because the source may lie inside m_szBuffer, as in
  // s.Assign(s.GetData() + 2); the old heap block is freed only after the copy.
  if (length < 64) {
    wmemcpy(local, text, length);
    local[length] = 0;
    if (m_pstr != m_szBuffer) free(m_pstr);
    wmemcpy(m_szBuffer, local, length + 1);
  } else {
    buffer = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    wmemcpy(buffer, text, length);
    buffer[length] = 0;
    if (m_pstr != m_szBuffer) free(m_pstr);
  }
  (void)inside;
  m_pstr = buffer;
  m_nLength = length;
}

void CDuiString::Append(const wchar_t* text) {
  if (!text || !*text) return;
  const int add = static_cast<int>(wcslen(text));
  const int total = m_nLength + add;
  // The joined text is built in a scratch block and then copied again by Assign, so each append
  // costs two copies plus an allocation.
  wchar_t* buffer = static_cast<wchar_t*>(malloc((total + 1) * sizeof(wchar_t)));
  wmemcpy(buffer, m_pstr, m_nLength);
  wmemcpy(buffer + m_nLength, text, add);
  buffer[total] = 0;
  Assign(buffer, total);
  free(buffer);
}

CDuiString& CDuiString::operator+=(const CDuiString& other) {
  Append(CDuiString(other).m_pstr);
  return *this;
}
CDuiString& CDuiString::operator+=(const wchar_t* text) {
  Append(CDuiString(text).m_pstr);
  return *this;
}
CDuiString& CDuiString::operator+=(wchar_t ch) {
  wchar_t s[2] = {ch, 0};
  Append(s);
  return *this;
}
CDuiString CDuiString::operator+(const CDuiString& other) const {
  CDuiString r(*this);
  r += other;
  return r;
}
CDuiString CDuiString::operator+(const wchar_t* text) const {
  CDuiString r(*this);
  r += text;
  return r;
}

bool CDuiString::operator==(const wchar_t* text) const { return Compare(text) == 0; }

void CDuiString::Empty() { Assign(L""); }

// Out-of-range reads return 0, and SetAt ignores out-of-range writes.
wchar_t CDuiString::GetAt(int index) const { return index >= 0 && index < m_nLength ? m_pstr[index] : 0; }

void CDuiString::SetAt(int index, wchar_t ch) {
  if (index >= 0 && index < m_nLength) m_pstr[index] = ch;
}

int CDuiString::Compare(const wchar_t* text) const { return wcscmp(m_pstr, text ? text : L""); }

int CDuiString::CompareNoCase(const wchar_t* text) const { return _wcsicmp(m_pstr, text ? text : L""); }

void CDuiString::MakeUpper() { CharUpperBuffW(m_pstr, m_nLength); }
void CDuiString::MakeLower() { CharLowerBuffW(m_pstr, m_nLength); }

CDuiString CDuiString::Left(int length) const {
  if (length < 0) length = 0;
  if (length > m_nLength) length = m_nLength;
  return CDuiString(m_pstr, length);
}

// pos is clamped to 0..length, and a negative or overlong length means to the end: "abcdef".Mid(4,
// 10) gives "ef".
CDuiString CDuiString::Mid(int pos, int length) const {
  if (pos < 0) pos = 0;
  if (pos > m_nLength) pos = m_nLength;
  if (length < 0 || pos + length > m_nLength) length = m_nLength - pos;
  return CDuiString(m_pstr + pos, length);
}

CDuiString CDuiString::Right(int length) const {
  if (length < 0) length = 0;
  if (length > m_nLength) length = m_nLength;
  return CDuiString(m_pstr + m_nLength - length, length);
}

// wcschr finds the terminator when ch is 0, so that case reports -1.
int CDuiString::Find(wchar_t ch, int pos) const {
  if (pos < 0 || pos > m_nLength) return -1;
  const wchar_t* p = wcschr(m_pstr + pos, ch);
  return p && ch ? static_cast<int>(p - m_pstr) : -1;
}

int CDuiString::Find(const wchar_t* text, int pos) const {
  if (pos < 0 || pos > m_nLength || !text) return -1;
  const wchar_t* p = wcsstr(m_pstr + pos, text);
  return p ? static_cast<int>(p - m_pstr) : -1;
}

int CDuiString::ReverseFind(wchar_t ch) const {
  const wchar_t* p = wcsrchr(m_pstr, ch);
  return p && ch ? static_cast<int>(p - m_pstr) : -1;
}

// The result is built from the original text while searching, so a replacement containing from is
// never matched again. Example "a.b.c" with "." to "-" gives "a-b-c" and returns 2; with no match
// the string is left unchanged.
int CDuiString::Replace(const wchar_t* from, const wchar_t* to) {
  if (!from || !*from) return 0;
  if (!to) to = L"";
  const int fromLen = static_cast<int>(wcslen(from));
  CDuiString result;
  int count = 0, pos = 0;
  for (int hit; (hit = Find(from, pos)) >= 0; pos = hit + fromLen) {
    result += Mid(pos, hit - pos);
    result += to;
    ++count;
  }
  if (count) {
    result += Mid(pos);
    *this = result;
  }
  return count;
}

// The C runtime's _vsnwprintf returns a negative value when the output is cut off, so only n below
// size counts as success. Buffers of 256, 1024 and so on up to 2^26 characters are tried; if that
// last one is still too small the string is emptied and -1 returned.
int CDuiString::Format(const wchar_t* format, ...) {
  va_list args;
  int size = 256;
  for (;;) {
    wchar_t* buffer = static_cast<wchar_t*>(malloc(size * sizeof(wchar_t)));
    va_start(args, format);
    const int n = _vsnwprintf(buffer, size, format, args);
    va_end(args);
    if (n >= 0 && n < size) {
      Assign(buffer, n);
      free(buffer);
      return n;
    }
    free(buffer);
    if (size > (1 << 24)) {
      Empty();
      return -1;
    }
    size *= 4;
  }
}

}  // namespace DuiLib
