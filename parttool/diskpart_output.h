// Reading diskpart's answers: the volume table of "list volume" and the
// largest possible shrink of "shrink querymax".
#pragma once

#include <string>
#include <vector>

// diskpart's banner: the first seven lines of its output are never examined.
constexpr size_t kFirstExaminedLine = 7;

// The number of the one volume whose letter column holds `letter` (A to Z,
// either case), or -1 when no volume or more than one volume shows it. The
// columns are placed by the dashed line under the table's header; the number
// is read whole from the first column. Lines that mention "rom" (CD and DVD
// drives) are passed over.
int FindVolumeByLetter(const std::vector<std::wstring>& lines, wchar_t letter);

// The largest possible shrink in megabytes as decimal digits, read from the
// first line that holds "可回收的最大字节数"; empty when there is no such line
// or it holds no number.
std::wstring ReadMaxShrinkMegabytes(const std::vector<std::wstring>& lines);

// Whether any examined line holds `text`.
bool OutputContains(const std::vector<std::wstring>& lines, const std::wstring& text);
