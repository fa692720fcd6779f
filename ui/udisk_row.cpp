/*
 * Builds the rows of the stick list and the size text they show. Each row holds a horizontal box
 * with a floating option at its left, a name label and a fixed-width size label; the constructor
 * and Show both format the size with StickSizeText, and Name reads the label back.
 */
#include "ui/udisk_row.h"

#include <cstdio>

using DuiLib::CLabelUI;
using DuiLib::COptionUI;

std::wstring StickSizeText(int64_t bytes) {
  wchar_t text[32] = {};
  // Example: 1610612736 bytes is at least 0x40000000, so 1610612736 / 1073741824.0 gives " 1.50G".
  if (bytes >= 0x40000000LL) swprintf(text, 32, L" %.2lfG", bytes / 1073741824.0);
  else if (bytes >= 0x100000LL) swprintf(text, 32, L" %.2lfM", bytes / 1048576.0);
  else if (bytes >= 0x400LL) swprintf(text, 32, L" %.2lfK", bytes / 1024.0);
  else if (bytes != 0) swprintf(text, 32, L" %dB", static_cast<int>(bytes));
  // With 0 bytes no branch writes, so the zeroed buffer yields an empty size.
  return text;
}

OptListItem_t::OptListItem_t(const std::wstring& text, int64_t bytes, const DriveInfo* key) : m_pKey(key) {
  SetFixedHeight(kRowHeight);
  auto* box = new DuiLib::CHorizontalLayoutUI;
  Add(box);

  m_pOption = new COptionUI;
  m_pOption->SetFloat(true);
  m_pOption->SetAttribute(L"pos", L"20,5,0,0");
  m_pOption->SetFixedWidth(13);
  m_pOption->SetFixedHeight(13);
  m_pOption->SetNormalImage(L"skin\\u\\UnSelected.png");
  m_pOption->SetSelectedImage(L"skin\\u\\Selected.png");
  box->Add(m_pOption);

  // The labels start after the option.
  m_pName = new CLabelUI;
  m_pName->SetFloat(false);
  m_pName->SetTextColor(kTextColour);
  m_pName->SetText(text.c_str());
  m_pName->SetAttribute(L"endellipsis", L"true");
  // The 44-pixel left padding keeps the name clear of the option, which floats at x 20 and is 13
  // wide.
  m_pName->SetAttribute(L"padding", L"44,0,0,0");
  box->Add(m_pName);

  m_pSize = new CLabelUI;
  m_pSize->SetFloat(false);
  m_pSize->SetTextColor(kTextColour);
  m_pSize->SetText(StickSizeText(bytes).c_str());
  m_pSize->SetFixedWidth(90);
  box->Add(m_pSize);
}

void OptListItem_t::Show(const std::wstring& text, int64_t bytes) {
  m_pName->SetText(text.c_str());
  m_pSize->SetText(StickSizeText(bytes).c_str());
}

// Name returns whatever the last constructor call or Show put in the label.
std::wstring OptListItem_t::Name() const { return m_pName->GetText().GetData(); }
