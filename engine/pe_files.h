// The two small INI files the WinPE-side installer reads after the restart:
// "ghostPe.In" at the install target's root (section "ini", key "ghost": the
// image to install; system, read-only, hidden) and "Config.ini" at the root of
// the program's drive (section "do": K the report key in the clear, FU the
// statistics address and BP the backup folder, each AES under that key in
// Base64, FD the prepared success report as given; hidden afterwards).
//
// The program folder, key and address come from CurrentBootPrepSettings()
// (engine/boot_prep.h).
#pragma once

#include <string>

// Writes ghostPe.In naming `imagePath` at the root of `targetLetter`, after
// removing ours (section "ini" with a key "ghost") from the root of every
// other fixed drive: the WinPE side restores the partition that holds it.
// True only when no other one of ours remains and the file at the target
// names that image (read back).
bool WriteGhostPeIn(wchar_t targetLetter, const wchar_t* imagePath);

// "X:\\Config.ini" on the program's drive.
std::wstring GetConfigIniPath();

// K, FU and FD (the report text in the ANSI code page, as given).
bool WriteResetConfig(const std::string& reportText);
// BP: the backup folder. False when it cannot be written (a name the ANSI
// code page cannot hold included).
bool WriteConfigBP(const std::wstring& backupFolder);
// Hides the program drive's Config.ini and deletes the Config.ini of ours
// (section "do" with a key "K") at the root of every other fixed drive (a
// second letter of the program's partition is not another drive).
bool RemoveOtherConfigIni();
