// The skin XML as a small tree of elements, read with the system's XmlLite.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "duilib/UIString.h"

namespace DuiLib {

struct CMarkupNode {
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  std::vector<std::unique_ptr<CMarkupNode>> children;

  const wchar_t* GetAttribute(const wchar_t* attr) const;
};

class CMarkup {
 public:
  // Reads UTF-8 (or declared-encoding) XML bytes; false with an error text on failure.
  bool LoadFromBytes(const void* data, size_t size);
  bool LoadFromFile(const wchar_t* path);
  bool LoadFromString(const wchar_t* xml);
  const CMarkupNode* Root() const { return m_root.get(); }
  const CDuiString& GetLastError() const { return m_error; }

 private:
  std::unique_ptr<CMarkupNode> m_root;
  CDuiString m_error;
};

}  // namespace DuiLib
