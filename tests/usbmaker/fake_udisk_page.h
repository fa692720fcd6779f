// The USB-tool page as the controller sees it, for tests: rows kept by key,
// every call recorded as a line, the questions answered from fields.
#pragma once

#include <windows.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "usbmaker/udisk_session.h"

class FakeUDiskPage : public IUDiskPage {
 public:
  struct Row {
    std::wstring text;
    int64_t size;
    const DriveInfo* key;
  };

  // -- The script --
  bool confirmAnswer = true;
  bool downloadAnswer = true;
  bool mainEnabled = true;
  HWND mainWindow = nullptr;
  // Runs inside ConfirmMake, while the question is open (e.g. a stick goes).
  std::function<void()> onConfirm;
  // Runs inside ShowDownloadBox (e.g. puts the WinPE file in place).
  std::function<void(const std::list<DownloadTaskRecord*>&)> onDownloadBox;
  CUDiskSession* session = nullptr;  // told of the selection, as the page does

  // -- What happened --
  std::vector<Row> rows;
  std::wstring background = L"(never set)";
  std::vector<std::wstring> calls;
  std::vector<std::wstring> downloadRows;  // the records the download box got: name|file|size|url

  std::vector<std::wstring> RowTexts() const {
    std::vector<std::wstring> texts;
    for (const Row& r : rows) texts.push_back(r.text);
    return texts;
  }
  int Count(const std::wstring& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }

  void AddRow(const std::wstring& text, int64_t totalBytes, const DriveInfo* key) override {
    rows.push_back({text, totalBytes, key});
  }
  bool SelectRowByKey(const DriveInfo* key) override {
    for (const Row& r : rows)
      if (r.key == key) {
        calls.push_back(L"select " + r.text);
        if (session) session->SelectStick(key);
        return true;
      }
    return false;
  }
  bool RemoveRowOf(const DriveInfo* key) override {
    for (auto it = rows.begin(); it != rows.end(); ++it)
      if (it->key == key) {
        calls.push_back(L"remove " + it->text);
        rows.erase(it);
        return true;
      }
    return false;
  }
  bool ChangeRow(const DriveInfo* key, const std::wstring& text, int64_t totalBytes) override {
    for (Row& r : rows)
      if (r.key == key) {
        calls.push_back(L"change " + r.text + L" to " + text);
        r.text = text;
        r.size = totalBytes;
        return true;
      }
    return false;
  }
  void SetListBackground(const std::wstring& image) override { background = image; }
  HWND MainWindow() override { return mainWindow; }
  bool IsMainWindowEnabled() override { return mainEnabled; }
  void AskSelectUDisk() override { calls.push_back(L"AskSelectUDisk"); }
  bool ConfirmMake() override {
    calls.push_back(L"ConfirmMake");
    if (onConfirm) onConfirm();
    return confirmAnswer;
  }
  bool ShowDownloadBox(const std::list<DownloadTaskRecord*>& tasks) override {
    calls.push_back(L"ShowDownloadBox");
    for (const DownloadTaskRecord* r : tasks)
      downloadRows.push_back(r->os_name + L"|" + r->file_name + L"|" + std::to_wstring(r->size) + L"|" + r->url);
    if (onDownloadBox) onDownloadBox(tasks);
    return downloadAnswer;
  }
  bool ShowMakeBox() override {
    calls.push_back(L"ShowMakeBox");
    return true;
  }
};
