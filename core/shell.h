// Opening web pages and folders through the user's shell. Every page and every
// Explorer window the program opens goes through ShellOpen; tests put a
// recorder in its place with SetShellOpenFunction, so no test starts a
// browser or Explorer.
#pragma once

#include <functional>
#include <string>

// Opens file (a web address, or a program such as "explorer.exe") with
// params, verb "open", shown normally. True when the shell accepted it.
using ShellOpenFunction = std::function<bool(const std::wstring& file, const std::wstring& params)>;

bool ShellOpen(const std::wstring& file, const std::wstring& params = std::wstring());

// Puts another shell in place of the real one; an empty function restores the
// real one. Set it before any thread may open something.
void SetShellOpenFunction(ShellOpenFunction open);

// Opens a web page: only http:// and https:// addresses (the shell would run
// anything else); false for any other text.
bool OpenWebPage(const std::wstring& url);

// Opens Explorer on a folder (its path without a trailing backslash, quoted),
// or with one file selected ("/select," and the quoted path).
bool OpenFolderInExplorer(const std::wstring& folder);
bool SelectFileInExplorer(const std::wstring& file);
