// Program entry of Vardelo.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "core/global_param.h"
#include "core/http_client.h"
#include "engine/thunder.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // libcurl is set up once, before any thread exists, and torn down last.
  CHttpLibrary http;
  CoInitialize(nullptr);
  std::shared_ptr<CGlobalParam> param = CGlobalParam::GetInstance();
  // Loads the download engine (a missing xldl.dll ends the program here) and
  // the downloads left unfinished last time.
  CThunder::GetInstance()->LoadDownList();
  const std::wstring text = L"Vardelo " + param->m_sVersion + L"\n程序目录：" + param->m_sProgramFolder +
                            L"\n渠道：" + param->m_sChannel;
  MessageBoxW(nullptr, text.c_str(), L"Vardelo", MB_OK | MB_ICONINFORMATION);
  param.reset();
  CThunder::ReleaseInstance();  // stops the engine's tasks, keeping their partial files
  CGlobalParam::ReleaseInstance();
  CoUninitialize();
  return 0;
}
