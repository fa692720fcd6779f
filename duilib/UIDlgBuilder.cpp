/*
 * Turns skin XML into a tree of controls. Create loads the markup from a string or a file, applies
 * the settings of a top Window element to the paint manager, and registers that element's Font and
 * Default children. It then builds each remaining child with BuildNode. BuildNode makes one
 * control, trying the built-in table first and the callback second, applies the manager's defaults
 * and then the element's attributes, builds its children, and attaches it to its parent container.
 * Errors are kept in m_sError, and a later error replaces an earlier one.
 */
#include "duilib/UIDlgBuilder.h"

#include <cwchar>

#include "duilib/UICommonControls.h"
#include "duilib/UIContainer.h"
#include "duilib/UIList.h"
#include "duilib/UIMarkup.h"
#include "duilib/UIWebBrowser.h"

namespace DuiLib {

namespace {

// Declared ahead because BuildNode and BuildChildren call each other.
CControlUI* BuildNode(const CMarkupNode& node, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                      CControlUI* parent, CDuiString& error);

void BuildChildren(const CMarkupNode& node, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                   CControlUI* parent, CDuiString& error) {
  // The returned controls are not used here, because each child adds itself to parent inside
  // BuildNode.
  for (const auto& child : node.children) BuildNode(*child, callback, manager, parent, error);
}

CControlUI* BuildNode(const CMarkupNode& node, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                      CControlUI* parent, CDuiString& error) {
  const wchar_t* cls = node.name.c_str();
  // Resource elements are matched without regard to case and give no control and no error, so
  // Create can pass every root child through BuildNode.
  if (_wcsicmp(cls, L"Font") == 0 || _wcsicmp(cls, L"Default") == 0 || _wcsicmp(cls, L"Image") == 0)
    return nullptr;
  // Built-ins are tried first, so the callback cannot replace a library class name; it is asked
  // only when the table lookup gives null.
  CControlUI* control = CDialogBuilder::CreateBuiltinControl(cls);
  if (!control && callback) control = callback->CreateControl(cls);
  if (!control) {
    // An unknown class stops only this branch: its children are not built, but its siblings still
    // are.
    error.Format(L"unknown control class %s", cls);
    return nullptr;
  }
  if (manager) {
    // Manager defaults are applied first, so the element's own attributes, applied next, override
    // them.
    if (const wchar_t* defaults = manager->GetDefaultAttributeList(cls)) control->ApplyAttributeList(defaults);
  }
  for (const auto& attr : node.attributes) control->SetAttribute(attr.first.c_str(), attr.second.c_str());
  // Children are added after the control's own attributes, as the file reads.
  if (!node.children.empty()) {
    // If the control does not answer the Container interface, the element's children are skipped
    // and no error is recorded.
    auto* container = static_cast<CContainerUI*>(control->GetInterface(DUI_CTR_CONTAINER));
    if (container) BuildChildren(node, callback, manager, container, error);
  }
  if (parent) {
    // If the parent is not a container, the new control is left unattached but is still returned.
    auto* container = static_cast<CContainerUI*>(parent->GetInterface(DUI_CTR_CONTAINER));
    if (container) container->Add(control);
  }
  return control;
}

}  // namespace

// Matching is exact and case-sensitive with wcscmp, unlike the _wcsicmp tests in BuildNode. For
// example, "button" misses the table and is passed on to the callback.
CControlUI* CDialogBuilder::CreateBuiltinControl(const wchar_t* c) {
  struct Entry {
    const wchar_t* name;
    CControlUI* (*make)();
  };
  static const Entry kEntries[] = {
      {L"Control", [] { return static_cast<CControlUI*>(new CControlUI); }},
      {L"Label", [] { return static_cast<CControlUI*>(new CLabelUI); }},
      {L"Text", [] { return static_cast<CControlUI*>(new CTextUI); }},
      {L"Button", [] { return static_cast<CControlUI*>(new CButtonUI); }},
      {L"Option", [] { return static_cast<CControlUI*>(new COptionUI); }},
      {L"Progress", [] { return static_cast<CControlUI*>(new CProgressUI); }},
      {L"Container", [] { return static_cast<CControlUI*>(new CContainerUI); }},
      {L"VerticalLayout", [] { return static_cast<CControlUI*>(new CVerticalLayoutUI); }},
      {L"HorizontalLayout", [] { return static_cast<CControlUI*>(new CHorizontalLayoutUI); }},
      {L"TabLayout", [] { return static_cast<CControlUI*>(new CTabLayoutUI); }},
      {L"List", [] { return static_cast<CControlUI*>(new CListUI); }},
      {L"ListContainerElement", [] { return static_cast<CControlUI*>(new CListContainerElementUI); }},
      {L"ListLabelElement", [] { return static_cast<CControlUI*>(new CListLabelElementUI); }},
      {L"Combo", [] { return static_cast<CControlUI*>(new CComboUI); }},
      {L"GifAnim", [] { return static_cast<CControlUI*>(new CGifAnimUI); }},
      {L"WebBrowser", [] { return static_cast<CControlUI*>(new CWebBrowserUI); }},
  };
  // A linear scan of the sixteen entries; the first entry whose name is equal creates a new
  // control with new.
  for (const Entry& e : kEntries)
    if (wcscmp(e.name, c) == 0) return e.make();
  return nullptr;
}

CControlUI* CDialogBuilder::Create(const wchar_t* xml, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
  // Clearing the error first makes GetLastError describe only this call.
  m_sError.Empty();
  CMarkup markup;
  bool ok;
  // Text that starts with '<' is parsed as XML; anything else is treated as a path, resolved by
  // CPaintManagerUI::ResolvePath and then loaded.
  if (xml && xml[0] == L'<') {
    ok = markup.LoadFromString(xml);
  } else {
    ok = markup.LoadFromFile(CPaintManagerUI::ResolvePath(xml));
  }
  if (!ok) {
    m_sError = markup.GetLastError();
    return nullptr;
  }
  const CMarkupNode* root = markup.Root();
  // When the root is not Window, the root itself is the one control built, and the manager's
  // settings are left unchanged.
  if (_wcsicmp(root->name.c_str(), L"Window") != 0) return BuildNode(*root, pCallback, pManager, pParent, m_sError);

  if (pManager) {
    for (const auto& attr : root->attributes) {
      const wchar_t* name = attr.first.c_str();
      const wchar_t* value = attr.second.c_str();
      // Attribute names here are compared case-sensitively. For size and mininfo, the parsed
      // rect's left and top fields carry the width and the height.
      if (wcscmp(name, L"size") == 0) {
        const RECT rc = CControlUI::ParseRect(value);
        pManager->SetInitSize(rc.left, rc.top);
      } else if (wcscmp(name, L"caption") == 0) {
        pManager->SetCaptionRect(CControlUI::ParseRect(value));
      } else if (wcscmp(name, L"mininfo") == 0) {
        const RECT rc = CControlUI::ParseRect(value);
        pManager->SetMinInfo(rc.left, rc.top);
      } else if (wcscmp(name, L"alpha") == 0) {
        // alpha goes through _wtoi, so text that is not a number gives 0.
        pManager->SetTransparent(_wtoi(value));
      }
    }
    for (const auto& child : root->children) {
      if (_wcsicmp(child->name.c_str(), L"Font") == 0) {
        const wchar_t* id = child->GetAttribute(L"id");
        const wchar_t* face = child->GetAttribute(L"name");
        const wchar_t* size = child->GetAttribute(L"size");
        const bool bold = CControlUI::ParseBool(child->GetAttribute(L"bold"));
        const bool underline = CControlUI::ParseBool(child->GetAttribute(L"underline"));
        const bool italic = CControlUI::ParseBool(child->GetAttribute(L"italic"));
        // A Font element without a size attribute gets height 12.
        const int height = size ? _wtoi(size) : 12;
        // Only a Font with an id is registered in the font table. A true default attribute sets
        // the manager's default font separately, so a font can become the default without having
        // an id.
        if (id) pManager->AddFont(_wtoi(id), face ? face : L"", height, bold, underline, italic);
        if (CControlUI::ParseBool(child->GetAttribute(L"default")))
          pManager->SetDefaultFont(face ? face : L"", height, bold, underline, italic);
      } else if (_wcsicmp(child->name.c_str(), L"Default") == 0) {
        const wchar_t* name = child->GetAttribute(L"name");
        const wchar_t* value = child->GetAttribute(L"value");
        // A Default entry needs both name and value. Its value is the attribute list that
        // BuildNode applies first to every control of that class.
        if (name && value) pManager->AddDefaultAttributeList(name, value);
      }
    }
  }
  CControlUI* first = nullptr;
  // This runs after the Font and Default pass, so the defaults registered above already apply; the
  // Font and Default elements themselves return null here.
  for (const auto& child : root->children) {
    CControlUI* control = BuildNode(*child, pCallback, pManager, pParent, m_sError);
    // Only the first control built is returned, although every control is attached to pParent when
    // pParent is a container.
    if (control && !first) first = control;
  }
  // An error already set by BuildNode is kept and not replaced by this message.
  if (!first && m_sError.IsEmpty()) m_sError = L"the skin has no control";
  return first;
}

}  // namespace DuiLib
