// Program entry of Vardelo.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "core/global_param.h"
#include "core/http_client.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // libcurl is set up once, before any thread exists, and torn down last.
  CHttpLibrary http;
  CoInitialize(nullptr);
  std::shared_ptr<CGlobalParam> param = CGlobalParam::GetInstance();
  const std::wstring text = L"Vardelo " + param->m_sVersion + L"\n程序目录：" + param->m_sProgramFolder +
                            L"\n渠道：" + param->m_sChannel;
  MessageBoxW(nullptr, text.c_str(), L"Vardelo", MB_OK | MB_ICONINFORMATION);
  param.reset();
  CGlobalParam::ReleaseInstance();
  CoUninitialize();
  return 0;
}
