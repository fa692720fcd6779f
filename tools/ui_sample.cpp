// ui_sample: a skinned main window with a box over its mask, for looking at (see scripts/screenshot.sh).
// The box closes with its buttons; the main window then closes too. With the argument "main" no
// box is opened and the main window stays until it is closed; with "worker" as well, a worker thread
// refreshes the list (empties it and fills it again) while the window runs.
#include <windows.h>

#include <fstream>
#include <string>
#include <thread>

#include "ui/xml_wnd.h"

using namespace DuiLib;

namespace {

// Frame::InitWindow posts this to itself rather than opening the box there, so the box opens only
// when the frame's queued messages are dispatched. HandleCustomMessage then picks it out by this
// value.
constexpr UINT WM_SAMPLE_OPEN_BOX = WM_APP + 11;

// The frame's skin, written to skin\sample\Frame.xml before the Frame is created. Frame looks up
// the control named "list" here, and the progress bar's foreimage is the bar.png that SaveBar
// writes beside it.
const char kFrame[] = R"xml(<?xml version="1.0" encoding="utf-8"?>
<Window size="640,420" caption="0,0,0,36">
  <Font id="0" name="微软雅黑" size="12" default="true" />
  <Font id="1" name="微软雅黑" size="16" bold="true" />
  <VerticalLayout bkcolor="#FFFFFFFF" bordersize="1" bordercolor="#FF17AD65">
    <HorizontalLayout height="36" bkcolor="#FF17AD65">
      <Label text="Vardelo 一键重装系统" font="1" textcolor="#FFFFFFFF" textpadding="12,0,0,0" />
      <Button name="minbtn" width="36" text="—" textcolor="#FFFFFFFF" hottextcolor="#FFDDFFDD" />
      <Button name="closebtn" width="36" text="✕" textcolor="#FFFFFFFF" hottextcolor="#FFDDFFDD" />
    </HorizontalLayout>
    <HorizontalLayout height="40" inset="20,8,20,0" childpadding="10">
      <Option name="optReInstall" group="mod" selected="true" text="系统重装" width="100" bkcolor="#FFEFEFEF" selectedtextcolor="#FF17AD65" />
      <Option name="optUDiskTool" group="mod" text="U盘启动" width="100" bkcolor="#FFEFEFEF" selectedtextcolor="#FF17AD65" />
      <Option name="optTutorial" group="mod" text="使用教程" width="100" bkcolor="#FFEFEFEF" selectedtextcolor="#FF17AD65" />
    </HorizontalLayout>
    <VerticalLayout inset="20,12,20,12" childpadding="8">
      <Label text="正在下载：Windows 10 专业版 64位" textcolor="#FF64676A" height="20" />
      <Progress name="pgs" value="62" height="10" bkcolor="#FFE5E5E5" foreimage="file='skin\sample\bar.png' corner='3,1,3,1'" />
      <Label text="下载速度：2.0M/s    总大小：3710.00MB    已下载：62.00%" textcolor="#FF525252" height="18" />
      <List name="list" height="150" itembkcolor="#FFFFFFFF" itemselectedbkcolor="#FFE8F7EF" itemlinecolor="#FFEBEBEB" />
      <HorizontalLayout height="34">
        <Control />
        <Button name="btnInstall" text="立即重装(5)" width="140" textcolor="#FFFFFFFF" bkcolor="#FF17AD65" />
      </HorizontalLayout>
    </VerticalLayout>
  </VerticalLayout>
</Window>)xml";

// The box's skin, written to skin\sample\Box.xml. Its buttons btn1 and btn2 are the names
// Box::Notify closes on.
const char kBox[] = R"xml(<?xml version="1.0" encoding="utf-8"?>
<Window size="320,180" caption="0,0,0,32">
  <Font id="0" name="微软雅黑" size="13" default="true" />
  <VerticalLayout bkcolor="#FFFFFFFF" bordersize="1" bordercolor="#FFBBBBBB">
    <HorizontalLayout height="32" bkcolor="#FFF4F4F4">
      <Label name="labTitle" text="提示" textcolor="#FF333333" textpadding="10,0,0,0" />
      <Button name="closebtn" width="32" text="✕" textcolor="#FF666666" />
    </HorizontalLayout>
    <Label name="reText" text="程序正在运行，确定要退出？" align="center" textcolor="#FF333333" />
    <HorizontalLayout height="50" inset="50,8,50,12" childpadding="20">
      <Button name="btn1" text="确定" textcolor="#FFFFFFFF" bkcolor="#FF17AD65" />
      <Button name="btn2" text="取消" textcolor="#FFFFFFFF" bkcolor="#FFA0A0A0" />
    </HorizontalLayout>
  </VerticalLayout>
</Window>)xml";

// The modal box opened over the frame: it ends with result 1 for a click on btn1 and 2 for btn2.
class Box : public CXMLWnd {
 public:
  Box() : CXMLWnd(L"skin\\sample\\", L"Box.xml") {}
  void InitWindow() override { ApplyBoxStyle(); }
  void Notify(TNotifyUI& msg) override {
    if (wcscmp(msg.sType, L"click") == 0) {
      if (msg.pSender->GetName() == L"btn1") Close(1);
      else if (msg.pSender->GetName() == L"btn2") Close(2);
    }
    // Runs for every notification, the two button clicks included, after Close has been asked for,
    // so the base class still sees them all.
    CXMLWnd::Notify(msg);
  }
};

// The main window. wWinMain sets withBox and refreshOnWorker after constructing it and before
// Create, because InitWindow reads them.
class Frame : public CXMLWnd {
 public:
  Frame() : CXMLWnd(L"skin\\sample\\", L"Frame.xml") {}
  void InitWindow() override {
    CenterWindow();
    auto* list = static_cast<CListUI*>(GetPaintManager().FindControl(L"list"));
    const wchar_t* names[] = {L"Windows 10 专业版 64位", L"Windows 7 旗舰版 64位", L"Windows 11 家庭版",
                              L"Windows XP 专业版 SP3", L"PE组件"};
    // The lambda copies the names array, as lambdas capture arrays by value, so the worker thread
    // can still run it after InitWindow returns. Each call adds the five rows at 28 px and selects
    // the first.
    auto fill = [list, names] {
      for (const wchar_t* name : names) {
        auto* row = new CListLabelElementUI;
        row->SetText(name);
        row->SetFixedHeight(28);
        list->Add(row);
      }
      list->SelectItem(0);
    };
    // With a worker, the list first shows one placeholder row, and the thread then empties it and
    // refills it through fill while the window runs.
    if (refreshOnWorker) {
      auto* row = new CListLabelElementUI;
      row->SetText(L"（旧列表）");
      list->Add(row);
      // Waited for by the program before the window object goes.
      worker = std::thread([list, fill] {
        list->RemoveAll();
        fill();
      });
    } else {
      fill();
    }
    if (withBox) PostMessageW(WM_SAMPLE_OPEN_BOX);
  }
  // Only WM_SAMPLE_OPEN_BOX is marked handled; other messages leave bHandled false. After the
  // modal box returns, the frame closes with 0 whatever the box answered, so the program ends with
  // the box.
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL& bHandled) override {
    bHandled = uMsg == WM_SAMPLE_OPEN_BOX;
    if (bHandled) {
      // The box lives on this stack frame for as long as ShowModalWithMask runs.
      Box box;
      box.Create(GetHWND(), kBoxCaption, kBoxStyle, kBoxExStyle);
      ShowModalWithMask(&box);
      Close(0);
    }
    return 0;
  }
  bool withBox = true;
  bool refreshOnWorker = false;
  std::thread worker;
};

// Binary mode keeps the bytes of the text, up to its terminating zero, unchanged by newline
// translation.
void WriteFile(const std::wstring& path, const char* text) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out << text;
}

// Declared here and defined at the end of the file, after png_file.h is included.
bool SaveBar(const std::wstring& path);

}  // namespace

// wcsstr tests substrings of the whole command line, so any argument containing "main" drops the
// box. For example, "main worker" gives withBox false and refreshOnWorker true.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  CPaintManagerUI::SetInstance(instance);
  // The skins of this sample live in a scratch folder beside a copy of the shipped mask skin.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring root = std::wstring(temp) + L"vardelo-ui-sample\\";
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW((root + L"skin").c_str(), nullptr);
  CreateDirectoryW((root + L"skin\\sample").c_str(), nullptr);
  // FALSE lets the copy overwrite a Mask.xml left by an earlier run.
  CopyFileW((CPaintManagerUI::GetInstancePath() + L"..\\dist\\skin\\Mask.xml").GetData(),
            (root + L"skin\\Mask.xml").c_str(), FALSE);
  WriteFile(root + L"skin\\sample\\Frame.xml", kFrame);
  WriteFile(root + L"skin\\sample\\Box.xml", kBox);
  SaveBar(root + L"skin\\sample\\bar.png");
  // Set after the skins are written and before the Frame is created, so CXMLWnd resolves
  // skin\sample\Frame.xml under the scratch root.
  CPaintManagerUI::SetResourcePath(root.c_str());
  Frame frame;
  frame.withBox = wcsstr(commandLine, L"main") == nullptr;
  frame.refreshOnWorker = wcsstr(commandLine, L"worker") != nullptr;
  frame.Create(nullptr, L"Vardelo", kBoxStyle, kBoxExStyle);
  // The frame's close code becomes the exit code, which is 0 when the box path closed it.
  const int result = static_cast<int>(ShowModalWithMask(&frame));
  // The worker must be joined before frame goes out of scope, because destroying a joinable
  // std::thread calls std::terminate.
  if (frame.worker.joinable()) frame.worker.join();
  return result;
}

#include "tools/png_file.h"

namespace {
// A small green bar image with rounded, translucent ends.
bool SaveBar(const std::wstring& path) {
  // GDI+ has to be started before the Bitmap below can be built.
  CRenderEngine::StartGdiplus();
  Gdiplus::Bitmap bitmap(8, 10, PixelFormat32bppARGB);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 8; ++x) {
      // Only columns 0 and 7 get alpha 120, while the fill colour is the same for every pixel;
      // wWinMain ignores the result of the save.
      const BYTE alpha = (x == 0 || x == 7) ? 120 : 255;
      bitmap.SetPixel(x, y, Gdiplus::Color(alpha, 0x17, 0xAD, 0x65));
    }
  return SaveBitmapAsPng(bitmap, path);
}
}  // namespace
