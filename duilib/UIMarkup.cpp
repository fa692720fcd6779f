#include "duilib/UIMarkup.h"

#include <objbase.h>
#include <shlwapi.h>
#include <xmllite.h>

#include <fstream>
#include <iterator>

namespace DuiLib {

namespace {

// xmllite.dll ships with Windows but MinGW has no import library for it.
using CreateXmlReaderFn = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
const IID kIidXmlReader = {0x7279FC81, 0x709D, 0x4095, {0xB6, 0x3D, 0x69, 0xFE, 0x4B, 0x0D, 0x90, 0x30}};

CreateXmlReaderFn XmlReaderFactory() {
  static CreateXmlReaderFn fn = [] {
    HMODULE module = LoadLibraryW(L"xmllite.dll");
    return module ? reinterpret_cast<CreateXmlReaderFn>(GetProcAddress(module, "CreateXmlReader")) : nullptr;
  }();
  return fn;
}

template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

}  // namespace

const wchar_t* CMarkupNode::GetAttribute(const wchar_t* attr) const {
  for (const auto& a : attributes)
    if (_wcsicmp(a.first.c_str(), attr) == 0) return a.second.c_str();
  return nullptr;
}

bool CMarkup::LoadFromBytes(const void* data, size_t size) {
  m_root.reset();
  CreateXmlReaderFn create = XmlReaderFactory();
  if (!create) {
    m_error = L"xmllite.dll is not available";
    return false;
  }
  ComPtr<IStream> stream;
  stream.p = SHCreateMemStream(static_cast<const BYTE*>(data), static_cast<UINT>(size));
  ComPtr<IXmlReader> reader;
  if (!stream.p || FAILED(create(kIidXmlReader, reinterpret_cast<void**>(&reader), nullptr)) ||
      FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
      FAILED(reader->SetInput(stream.p))) {
    m_error = L"cannot start the XML reader";
    return false;
  }
  std::vector<CMarkupNode*> open;
  std::unique_ptr<CMarkupNode> root;
  XmlNodeType type;
  HRESULT hr;
  while ((hr = reader->Read(&type)) == S_OK) {
    if (type == XmlNodeType_Element) {
      auto node = std::make_unique<CMarkupNode>();
      const wchar_t* name = nullptr;
      reader->GetLocalName(&name, nullptr);
      node->name = name ? name : L"";
      const BOOL empty = reader->IsEmptyElement();
      for (HRESULT a = reader->MoveToFirstAttribute(); a == S_OK; a = reader->MoveToNextAttribute()) {
        const wchar_t* an = nullptr;
        const wchar_t* av = nullptr;
        reader->GetLocalName(&an, nullptr);
        reader->GetValue(&av, nullptr);
        node->attributes.emplace_back(an ? an : L"", av ? av : L"");
      }
      CMarkupNode* raw = node.get();
      if (open.empty()) {
        if (root) break;  // a second top element: ignore the rest
        root = std::move(node);
      } else {
        open.back()->children.push_back(std::move(node));
      }
      if (!empty) open.push_back(raw);
    } else if (type == XmlNodeType_EndElement) {
      if (!open.empty()) open.pop_back();
    }
  }
  if (FAILED(hr) || !root) {
    UINT line = 0;
    reader->GetLineNumber(&line);
    m_error.Format(L"XML error 0x%08X at line %u", static_cast<unsigned>(hr), line);
    return false;
  }
  m_root = std::move(root);
  return true;
}

bool CMarkup::LoadFromFile(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    m_error.Format(L"cannot open %s", path);
    return false;
  }
  std::string bytes;
  LARGE_INTEGER size = {};
  GetFileSizeEx(file, &size);
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  const BOOL ok = bytes.empty() || ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  if (!ok || read != bytes.size()) {
    m_error.Format(L"cannot read %s", path);
    return false;
  }
  return LoadFromBytes(bytes.data(), bytes.size());
}

bool CMarkup::LoadFromString(const wchar_t* xml) {
  // Hand the reader UTF-16 with its byte-order mark so any declaration agrees.
  std::wstring text = L"\xFEFF";
  text += xml;
  // An encoding declaration other than UTF-16 would contradict the bytes: drop it.
  const size_t decl = text.find(L"<?xml");
  if (decl != std::wstring::npos) {
    const size_t end = text.find(L"?>", decl);
    if (end != std::wstring::npos) text.erase(decl, end + 2 - decl);
  }
  return LoadFromBytes(text.data(), text.size() * sizeof(wchar_t));
}

}  // namespace DuiLib
