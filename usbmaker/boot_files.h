// Writing what makes the partitioned stick boot: the fbinst area with the
// boot ISO and the data archive, the WinPE image on the data partition, the
// boot ISO's content on the EFI partition, the two boot stores, the label and
// the notes file. Each step that writes to the stick checks the chosen stick
// right before it.
#pragma once

#include <string>

#include "core/disks.h"
#include "core/file_copier.h"

// All of it; true when every step succeeded.
bool WriteUsb(const UsbStickChoice& stick);
// Copies a file onto the stick, stopping when the USB maker's cancel is set;
// no part of the copy is left then. True when the copy is whole and the
// cancel was not set.
bool CopyToStick(const std::wstring& source, const std::wstring& target);
// The copy CopyToStick makes (empty: CopyFileExW); for a program that drives
// the steps with a copy of its own.
void SetStickCopyFunction(CopyFileFunction copy);
// Gdisk shows the EFI partition (`efi`) or the data partition as the one
// Windows mounts.
bool IsPartitionMounted(const UsbStickChoice& stick, bool efi);
// Makes bootice put the wanted partition first until Windows mounts it (four
// tries); true when it is mounted.
bool SetFirstPartition(const UsbStickChoice& stick, bool efi);
// The letter of the wanted partition from Gdisk's listing (lower case);
// false when none is listed or the letter does not lie on the stick.
bool FindUsbPartition(const UsbStickChoice& stick, bool efi, wchar_t& letter);
// Empties "kqd" in the tool folder and unpacks the boot files ("Udata.bak")
// into it; true when 7-Zip reported success.
bool UnpackBootFiles();
// Builds the boot ISO "Uiso.iso" in the tool folder from "Uiso.bak" and the
// files in "kqd"; the file takes that name only once the build ended by
// itself and the built image holds both boot stores ("boot\BCD",
// "efi\microsoft\boot\BCD"), whose WinPE entries, with `storesStartWim`,
// bcdedit reads as starting the WIM. False (no Uiso.iso made) otherwise.
bool BuildBootIso(bool storesStartWim);
// Unpacks the boot files, edits their two boot stores for the data
// partition `letter` and builds the boot ISO from them.
bool WriteUdArea(const UsbStickChoice& stick, wchar_t letter);
// The boot-store edits for the data partition `letter`, as one command for
// cmd.
std::wstring EditUsbBcdStores(wchar_t letter);
// Labels the data partition "Vardelo" and copies the notes file to its root.
bool LabelUsbAndCopyNotes(const UsbStickChoice& stick, wchar_t letter);
