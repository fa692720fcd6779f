// A skinned window for library tests: its skin is XML text, and it records notifications.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "duilib/UIlib.h"
#include "tests/support/ui_pump.h"

class TestWindow : public DuiLib::WindowImplBase {
 public:
  explicit TestWindow(std::wstring skin) : skin_(std::move(skin)) {}
  ~TestWindow() override = default;

  const wchar_t* GetWindowClassName() const override { return L"DuiTestWnd"; }
  DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(skin_.c_str()); }
  void InitWindow() override {
    if (onInit) onInit(*this);
  }
  void Notify(DuiLib::TNotifyUI& msg) override {
    notes.push_back(std::wstring(msg.sType) + L":" + msg.pSender->GetName().GetData());
    lastWParam = msg.wParam;
    lastLParam = msg.lParam;
    if (onNotify) onNotify(*this, msg);
    WindowImplBase::Notify(msg);
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    if (onMessage) return onMessage(*this, uMsg, wParam, lParam, bHandled);
    bHandled = FALSE;
    return 0;
  }
  DuiLib::CControlUI* CreateControl(const wchar_t* cls) override { return onCreateControl ? onCreateControl(cls) : nullptr; }

  // Creates the window (hidden until shown) at a fixed place so positions are predictable.
  HWND Open(HWND owner = nullptr, int width = 400, int height = 300) {
    Create(owner, Title().c_str(), WS_POPUP | WS_VISIBLE, 0, 50, 50, width, height);
    GetPaintManager().UpdateLayout();
    return GetHWND();
  }

  // Unique to this process: tests of other processes open windows of the same class meanwhile.
  static std::wstring Title() { return L"测试窗口-" + std::to_wstring(GetCurrentProcessId()); }

  template <class T = DuiLib::CControlUI>
  T* Find(const wchar_t* name) {
    return static_cast<T*>(GetPaintManager().FindControl(name));
  }

  // Clicks the centre of a control with real mouse messages and handles them.
  void Click(const wchar_t* name) {
    GetPaintManager().UpdateLayout();
    ClickAt(GetHWND(), CenterOf(Find(name)->GetPos()));
    PumpPending();
  }

  std::wstring skin_;
  std::vector<std::wstring> notes;
  WPARAM lastWParam = 0;
  LPARAM lastLParam = 0;
  std::function<void(TestWindow&)> onInit;
  std::function<void(TestWindow&, DuiLib::TNotifyUI&)> onNotify;
  std::function<LRESULT(TestWindow&, UINT, WPARAM, LPARAM, BOOL&)> onMessage;
  std::function<DuiLib::CControlUI*(const wchar_t*)> onCreateControl;
};
