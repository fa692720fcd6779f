#include "ui/udisk_module.h"

// The USB page is not part of the program yet: the USB tab shows its empty page.
std::unique_ptr<IUDiskModule> CreateUDiskModule(CAppSession&, HWND*, DuiLib::CPaintManagerUI&) { return nullptr; }
