/*
 * Builds the program's USB module over the application's USB session.
 */
#include "ui/udisk_module.h"

#include "ui/app_session.h"
#include "ui/udisk_page.h"

std::unique_ptr<IUDiskModule> CreateUDiskModule(CAppSession& app, HWND* window, DuiLib::CPaintManagerUI& pm) {
  return std::make_unique<CUDiskModule>(&app.m_udisk, window, &pm);
}
