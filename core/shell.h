// Opening web pages and folders through the user's shell. Every page and every
// Explorer window the program opens goes through ShellOpen; tests put a
// recorder in its place with SetShellOpenFunction, so no test starts a
// browser or Explorer.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

// Opens file (a web address, or a program such as "explorer.exe") with
// params, verb "open", and the window shown by `show` (an SW_ value). True
// when the shell accepted it.
using ShellOpenFunction = std::function<bool(const std::wstring& file, const std::wstring& params, int show)>;

bool ShellOpen(const std::wstring& file, const std::wstring& params = std::wstring(), int show = SW_SHOWNORMAL);

// Puts another shell in place of the real one; an empty function restores the
// real one. Set it before any thread may open something. A stand-in that does
// not look at the show command may take only the file and the parameters.
void SetShellOpenFunction(ShellOpenFunction open);
void SetShellOpenFunction(std::function<bool(const std::wstring& file, const std::wstring& params)> open);
void SetShellOpenFunction(std::nullptr_t);

// Opens a web page, maximised: only http:// and https:// addresses (the shell
// would run anything else); false for any other text.
bool OpenWebPage(const std::wstring& url);

// Opens Explorer on a folder (its path without a trailing backslash, quoted),
// or with one file selected ("/select," and the quoted path), in the window
// Explorer itself chooses (SW_SHOWDEFAULT).
bool OpenFolderInExplorer(const std::wstring& folder);
bool SelectFileInExplorer(const std::wstring& file);
