/*
 * Reads diskpart's output: a volume's number by drive letter from the volume table, the largest
 * possible shrink, or whether a phrase appears. Tables are read by screen column: the dashed
 * underline under a header fixes each column's span, and later rows are cut at those spans. Each
 * function skips the lines before kFirstExaminedLine.
 */
#include "diskpart_output.h"

#include <cwctype>
#include <utility>

namespace {

// diskpart lays its tables out in screen columns: a Chinese character takes
// two of them, as it takes two bytes in code page 936.
int ColumnWidth(wchar_t ch) { return ch < 0x80 ? 1 : 2; }

bool IsDigit(wchar_t ch) { return ch >= L'0' && ch <= L'9'; }

std::wstring Lower(std::wstring text) {
  for (wchar_t& ch : text) ch = static_cast<wchar_t>(std::towlower(ch));
  return text;
}

// Strips spaces and tabs only; an all-blank text becomes empty.
std::wstring Trim(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return std::wstring();
  const size_t last = text.find_last_not_of(L" \t");
  return text.substr(first, last - first + 1);
}

struct Column {
  int first = 0;
  int last = 0;
};

// The dash runs of a header's underline ("  ----------  ---  -----"), or
// nothing when the line is something else.
std::vector<Column> DashedColumns(const std::wstring& line) {
  // Example: "  ------  ---" gives {2,7} and {10,12}; any other character in the line means no
  // columns.
  std::vector<Column> columns;
  int position = 0;
  bool inRun = false;
  for (wchar_t ch : line) {
    if (ch == L'-') {
      if (!inRun) columns.push_back(Column{position, position});
      columns.back().last = position;
      inRun = true;
    } else if (ch == L' ' || ch == L'\t') {
      inRun = false;
    } else {
      return std::vector<Column>();
    }
    position += ColumnWidth(ch);
  }
  return columns;
}

// The characters of `line` that start inside `column`.
std::wstring Cell(const std::wstring& line, const Column& column) {
  std::wstring cell;
  int position = 0;
  for (wchar_t ch : line) {
    // Characters that start inside the column are kept whole, even a two-column one that starts at
    // last.
    if (position > column.last) break;
    if (position >= column.first) cell += ch;
    position += ColumnWidth(ch);
  }
  return cell;
}

// The one run of digits in a volume row's first cell ("卷     12"), or -1.
int VolumeNumber(const std::wstring& cell) {
  // Examples: "12" gives 12, "1 2" gives -1, and a cell without digits gives -1.
  int number = -1;
  size_t i = 0;
  while (i < cell.size()) {
    if (!IsDigit(cell[i])) {
      ++i;
      continue;
    }
    if (number >= 0) return -1;  // a second run of digits: not a volume row
    number = 0;
    for (; i < cell.size() && IsDigit(cell[i]); ++i) {
      // Checked before each step, this keeps number at most 999999, so a longer run gives -1
      // instead of overflowing.
      if (number > 99999) return -1;
      number = number * 10 + (cell[i] - L'0');
    }
  }
  return number;
}

}  // namespace

int FindVolumeByLetter(const std::vector<std::wstring>& lines, wchar_t letter) {
  if (lines.size() <= kFirstExaminedLine - 1) return -1;
  const wchar_t wanted = static_cast<wchar_t>(std::towlower(letter));
  std::vector<Column> columns;
  int found = -1;
  int matches = 0;
  for (size_t i = kFirstExaminedLine; i < lines.size(); ++i) {
    const std::wstring& line = lines[i];
    // The first line with two or more dash runs fixes the columns and is itself skipped.
    if (columns.empty()) {
      columns = DashedColumns(line);
      if (columns.size() < 2) columns.clear();
      continue;
    }
    // Stops at a second underline so rows of a later table are not cut with these columns.
    if (DashedColumns(line).size() >= 2) break;  // the next table
    if (Lower(line).find(L"rom") != std::wstring::npos) continue;
    const int number = VolumeNumber(Cell(line, columns[0]));
    if (number < 0) continue;
    const std::wstring letterCell = Trim(Cell(line, columns[1]));
    // The trimmed letter cell must be exactly one character, compared lowercased.
    if (letterCell.size() == 1 && std::towlower(letterCell[0]) == wanted) {
      found = number;
      ++matches;
    }
  }
  return matches == 1 ? found : -1;
}

std::wstring ReadMaxShrinkMegabytes(const std::vector<std::wstring>& lines) {
  static const std::wstring kCaption = L"可回收的最大字节数";
  for (size_t i = kFirstExaminedLine; i < lines.size(); ++i) {
    const size_t at = lines[i].find(kCaption);
    if (at == std::wstring::npos) continue;
    // Only the first line with the caption counts, even if it holds no number.
    const std::wstring rest = lines[i].substr(at + kCaption.size());

    // The size appears as "10240 MB", or in two units as "10 GB (10240 MB)".
    std::vector<std::pair<unsigned long long, std::wstring>> sizes;
    size_t p = 0;
    while (p < rest.size()) {
      if (!IsDigit(rest[p])) {
        ++p;
        continue;
      }
      unsigned long long value = 0;
      for (; p < rest.size() && IsDigit(rest[p]); ++p) {
        // The value stops growing at 1e14, so very long digit runs cannot overflow.
        if (value < 100000000000000ULL) value = value * 10 + (rest[p] - L'0');
      }
      size_t q = p;
      while (q < rest.size() && rest[q] == L' ') ++q;
      std::wstring unit;
      while (q < rest.size() && std::iswalpha(rest[q]) && rest[q] < 0x80) unit += static_cast<wchar_t>(std::towupper(rest[q++]));
      sizes.emplace_back(value, unit);
    }
    if (sizes.empty()) return std::wstring();

    unsigned long long megabytes = 0;
    bool read = false;
    // An MB figure anywhere wins: "10 GB (10240 MB)" gives 10240.
    for (const auto& size : sizes) {
      if (size.second == L"MB") {
        megabytes = size.first;
        read = true;
        break;
      }
    }
    // Otherwise the first number is converted: "20 GB" gives 20480, "512 KB" gives 0; no unit or
    // an unknown one means megabytes.
    if (!read) {
      const auto& size = sizes.front();
      if (size.second == L"B") megabytes = size.first >> 20;
      else if (size.second == L"KB") megabytes = size.first >> 10;
      else if (size.second == L"GB") megabytes = size.first << 10;
      else if (size.second == L"TB") megabytes = size.first << 20;
      else megabytes = size.first;
    }
    if (megabytes > 0x7FFFFFFFULL) megabytes = 0x7FFFFFFFULL;
    return std::to_wstring(megabytes);
  }
  return std::wstring();
}

bool OutputContains(const std::vector<std::wstring>& lines, const std::wstring& text) {
  for (size_t i = kFirstExaminedLine; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::wstring::npos) return true;
  }
  return false;
}
