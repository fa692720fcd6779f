/*
 * Loads skin XML into a tree of CMarkupNode. LoadFromFile reads the whole file into memory.
 * LoadFromBytes turns the bytes into UTF-16 by their byte-order mark. LoadFromString removes the
 * XML declaration, parses the text with an MSXML DOM document inside a COM scope that lasts for
 * that one call, and ReadElement copies the result into owned nodes. Every failed load leaves
 * Root() null and sets the error text.
 */
#include "duilib/UIMarkup.h"

#include <objbase.h>
#include <msxml2.h>

#include <string>

// The skin XML is read with the system's MSXML (version 3, present from Windows XP on). XmlLite was
// tried first, but Wine's misreads some files longer than its read buffer.

namespace DuiLib {

namespace {

const CLSID kClsidDomDocument30 = {0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};

// Holds one COM reference and releases it on destruction. operator& hands out the raw slot so a
// COM getter can fill it, so the slot must still be empty when it is passed.
template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// c_str gives an empty string for a null BSTR, so callers can copy the value without checking it.
struct Bstr {
  BSTR s = nullptr;
  ~Bstr() { SysFreeString(s); }
  BSTR* operator&() { return &s; }
  const wchar_t* c_str() const { return s ? s : L""; }
};

// COM for the time of one load, whatever the calling thread has set up.
struct ComScope {
  // S_FALSE (COM already set up on this thread) counts as success and is balanced by
  // CoUninitialize. A thread already in another apartment mode gets a failure here, so this scope
  // does not uninitialize the COM that thread set up.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

// Copies the element name and each attribute's text, then recurses once per element child, so the
// recursion is as deep as the nesting. Items the DOM fails to return are skipped.
void ReadElement(IXMLDOMNode* element, CMarkupNode& node) {
  Bstr name;
  element->get_nodeName(&name);
  node.name = name.c_str();
  ComPtr<IXMLDOMNamedNodeMap> attrs;
  if (SUCCEEDED(element->get_attributes(&attrs)) && attrs) {
    long count = 0;
    attrs->get_length(&count);
    for (long i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> attr;
      if (FAILED(attrs->get_item(i, &attr)) || !attr) continue;
      Bstr attrName, attrValue;
      attr->get_nodeName(&attrName);
      attr->get_text(&attrValue);
      node.attributes.emplace_back(attrName.c_str(), attrValue.c_str());
    }
  }
  ComPtr<IXMLDOMNodeList> children;
  if (FAILED(element->get_childNodes(&children)) || !children) return;
  long count = 0;
  children->get_length(&count);
  for (long i = 0; i < count; ++i) {
    ComPtr<IXMLDOMNode> child;
    if (FAILED(children->get_item(i, &child)) || !child) continue;
    DOMNodeType type = NODE_INVALID;
    child->get_nodeType(&type);
    // Text, comment and processing-instruction children are dropped, so only elements reach the
    // tree.
    if (type != NODE_ELEMENT) continue;
    auto sub = std::make_unique<CMarkupNode>();
    ReadElement(child.p, *sub);
    node.children.push_back(std::move(sub));
  }
}

}  // namespace

// Names are compared without regard to case, and the first match wins when an attribute repeats;
// null when the attribute is absent.
const wchar_t* CMarkupNode::GetAttribute(const wchar_t* attr) const {
  for (const auto& a : attributes)
    if (_wcsicmp(a.first.c_str(), attr) == 0) return a.second.c_str();
  return nullptr;
}

bool CMarkup::LoadFromBytes(const void* data, size_t size) {
  // Skin files are UTF-8 (with or without a byte-order mark); UTF-16 with its mark is taken too.
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::wstring text;
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    // An odd trailing byte is dropped: 7 bytes give (7 - 2) / 2 = 2 characters.
    text.assign(reinterpret_cast<const wchar_t*>(bytes + 2), (size - 2) / sizeof(wchar_t));
  } else {
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
      bytes += 3;
      size -= 3;
    }
    // This first pass only measures. With MB_ERR_INVALID_CHARS, any invalid sequence makes it
    // return 0.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                                           static_cast<int>(size), nullptr, 0);
    // Empty input is not rejected here. It reaches the parser as empty text and fails there as an
    // XML error.
    if (size > 0 && length <= 0) {
      m_root.reset();
      m_error = L"the skin is not UTF-8 text";
      return false;
    }
    text.resize(static_cast<size_t>(length));
    if (length > 0)
      MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(size), &text[0], length);
  }
  return LoadFromString(text.c_str());
}

bool CMarkup::LoadFromFile(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    m_root.reset();
    m_error.Format(L"cannot open %s", path);
    return false;
  }
  std::string bytes;
  LARGE_INTEGER size = {};
  GetFileSizeEx(file, &size);
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  // An empty file skips ReadFile, and read stays 0, which matches the size.
  const BOOL ok = bytes.empty() || ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  if (!ok || read != bytes.size()) {
    m_root.reset();
    m_error.Format(L"cannot read %s", path);
    return false;
  }
  return LoadFromBytes(bytes.data(), bytes.size());
}

bool CMarkup::LoadFromString(const wchar_t* xml) {
  m_root.reset();
  std::wstring text = xml ? xml : L"";
  // The text is already decoded: an encoding declaration would contradict it.
  const size_t decl = text.find(L"<?xml");
  if (decl != std::wstring::npos) {
    const size_t end = text.find(L"?>", decl);
    if (end != std::wstring::npos) text.erase(decl, end + 2 - decl);
  }
  ComScope com;
  ComPtr<IXMLDOMDocument> doc;
  if (FAILED(CoCreateInstance(kClsidDomDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                              reinterpret_cast<void**>(&doc)))) {
    m_error = L"MSXML is not available";
    return false;
  }
  // Parses synchronously, without validating against a DTD and without fetching external entities.
  doc->put_async(VARIANT_FALSE);
  doc->put_validateOnParse(VARIANT_FALSE);
  doc->put_resolveExternals(VARIANT_FALSE);
  BSTR source = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  const HRESULT hr = doc->loadXML(source, &loaded);
  SysFreeString(source);
  ComPtr<IXMLDOMElement> root;
  if (FAILED(hr) || loaded != VARIANT_TRUE || FAILED(doc->get_documentElement(&root)) || !root) {
    ComPtr<IXMLDOMParseError> error;
    long line = 0;
    Bstr reason;
    if (SUCCEEDED(doc->get_parseError(&error)) && error) {
      error->get_line(&line);
      error->get_reason(&reason);
    }
    m_error.Format(L"XML error at line %ld: %s", line, reason.c_str());
    return false;
  }
  auto node = std::make_unique<CMarkupNode>();
  ReadElement(root.p, *node);
  // The tree is published only once it is complete, so a partial tree is never visible.
  m_root = std::move(node);
  return true;
}

}  // namespace DuiLib
