// Making, restoring and converting a USB stick with the outside tools in the
// tool folder: the make driver, the partitioning steps and the parsers of the
// tools' listings. Every function runs on a worker and blocks while a tool
// runs; each step that writes to the stick checks the chosen stick right
// before it and fails when the stick is not the one chosen.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "core/disks.h"

// -- Steps --

// Makes the boot stick (after the wipe, each step that writes runs only while
// the disk holds what the make left there): 1 done; -13 the stick takes no writes; 0 it is not
// the chosen stick any more, or its first partition cannot be brought to
// sector 63 or later; -1 partitioning failed; -2 writing the boot files
// failed. Posts WM_UMAKE_FORMATTED, WM_UMAKE_PARTITIONED and
// WM_UMAKE_PE_WRITTEN to the window `target` holds at each post (null: none).
int MakeUsb(const UsbStickChoice& stick, std::atomic<HWND>* target);
// Size check, wipe, the two partitions and the fbinst area, on Gdisk disk
// `gdiskNumber` (the stick's, as the listings showed). `stick.layout` says
// what the job left on the disk from the wipe on.
bool PartitionUsb(UsbStickChoice& stick, int gdiskNumber, std::atomic<HWND>* target);
// Lists Gdisk disk `gdiskNumber` into "disk.log" (deleted first) and reads
// it back; false when the run was ended or the listing is missing.
bool ListGdiskDisk(int gdiskNumber, std::string& listing);
// Lists Gdisk disk `gdiskNumber` into "disk.log" and reads the size (see
// ParseUsbSize). False with `size` untouched when the listing is missing;
// `listing` (may be null) receives its bytes.
bool CheckUsbSize(int gdiskNumber, int32_t& size, std::string* listing = nullptr);
// The listing just read describes the chosen stick: its size is the stick's
// (in MB or MiB, within a few per cent), it names at least one letter (the
// stick has one) and every letter in it lies on the stick. The make and the
// initialise also refuse Gdisk's disk when the listing of another disk could
// be the stick's by size and letters.
bool ListingIsOfStick(const std::string& listing, const UsbStickChoice& stick);
// Deletes every partition of Gdisk disk `gdiskNumber` (the stick's); from
// then on `stick.layout` says what the job left on it (nothing yet).
bool WipeDisk(UsbStickChoice& stick, int gdiskNumber);
// reserve or efiSize 0: one NTFS partition over the disk; otherwise the EFI
// partition at the end and the data partition before it, `reserve` left
// free at the start. Each creation runs only while the disk holds what the
// job left there, and must leave exactly that and the new partition, of the
// size asked, which `stick.layout` then takes in.
bool CreateUsbPartitions(UsbStickChoice& stick, int gdiskNumber, int32_t size, int32_t reserve, int32_t efiSize);
// Formats the fbinst area of physical disk `diskNumber` (never disk 0).
bool FbinstFormat(const UsbStickChoice& stick, int diskNumber);
// Lists the sectors of Gdisk disk `gdiskNumber` into "diskOff.log"; see
// ParseFirstPartitionOffset. False when the listing is missing.
bool GetFirstPartitionOffset(int gdiskNumber, int32_t& offset);
// Wipes the stick to one NTFS partition labelled "Vardelo".
bool RestoreUsb(const UsbStickChoice& stick);
// Converts the stick's file system to NTFS (a quick format on Vista and
// later, convert on XP). True when it is NTFS afterwards.
bool ConvertToNtfs(const UsbStickChoice& stick);
