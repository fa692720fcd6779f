// The three operations of Dunmere, each a short series of diskpart runs.
#pragma once

#include <string>
#include <vector>

// The largest possible shrink of the volume of `letter` in megabytes, as
// decimal digits; empty when it could not be read. `volume`, when given,
// receives the number of the volume that was asked (-1 when none).
std::wstring QueryMaxShrink(wchar_t letter, int* volume = nullptr);

// Shrinks the volume of `letter` by `sizeMegabytes` and makes a new primary
// partition of that size in the freed room, formatted and lettered
// `newLetter`. The volume must still carry the number `expectedVolume` that
// an earlier look found for the letter.
bool CreatePartitionOnVolume(wchar_t letter, int sizeMegabytes, wchar_t newLetter, int expectedVolume);

// Deletes the volume of `deleteLetter` and extends the volume of
// `extendLetter` into the freed room.
bool DeleteAndExtendVolume(wchar_t deleteLetter, wchar_t extendLetter);

bool RunCreatePartitionScript(int volume, int sizeMegabytes, wchar_t newLetter);
bool RunDeleteExtendScript(int deleteVolume, int extendVolume);

// The work files beside the tool.
bool WriteScriptFile(const std::wstring& text);
bool WriteBatchFile(const std::wstring& text);
bool ReadOutputLines(std::vector<std::wstring>& lines);

// Runs `file` hidden and waits for it, at most `timeoutMs`; false when it
// could not be started or did not end in time.
bool RunHiddenAndWait(const std::wstring& file, const std::wstring& parameters, unsigned long timeoutMs);

std::wstring GetModuleDir();
std::wstring GetSystemDir();
