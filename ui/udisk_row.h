// One row of the USB page's stick list "listUDisk": the round option "optUsb", the stick's name
// and its size.
#pragma once

#include <cstdint>
#include <string>

#include "duilib/UIlib.h"

struct DriveInfo;

// The size of a stick as its row shows it: " %.2lfG", " %.2lfM", " %.2lfK" from 1 GiB, 1 MiB and
// 1 KiB up, " %dB" below, nothing for 0.
std::wstring StickSizeText(int64_t bytes);

class OptListItem_t : public DuiLib::CListContainerElementUI {
 public:
  static constexpr int kRowHeight = 24;
  static constexpr DWORD kTextColour = 0x64676A;

  // `text` is the stick's name ("E:(hd1) KINGSTON"), `bytes` its size; `key` is the controller's
  // record of the stick, which outlives the row.
  OptListItem_t(const std::wstring& text, int64_t bytes, const DriveInfo* key);

  DuiLib::COptionUI* Option() const { return m_pOption; }
  const DriveInfo* Key() const { return m_pKey; }
  // The stick's name as the row shows it.
  std::wstring Name() const;
  // Shows another name and size (the stick took other letters).
  void Show(const std::wstring& text, int64_t bytes);

 private:
  DuiLib::COptionUI* m_pOption;
  DuiLib::CLabelUI* m_pName;
  DuiLib::CLabelUI* m_pSize;
  const DriveInfo* m_pKey;
};
