/*
 * Splits a tool listing's bytes into whitespace-separated words or into lines, then looks for
 * fixed ASCII markers and reads the words at set distances after them. Each reader splits the
 * whole buffer afresh and keeps no state between calls. Found values leave through reference
 * parameters, and log lines go into the optional vector for the caller to print.
 */
#include "usbmaker/stick_listings.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "14.6": a number with one decimal.
bool IsOneDecimalNumber(const std::string& word) {
  // Only the first byte and the one before last are checked, so "14.6" passes while "14" and "146"
  // fail.
  return word.size() >= 2 && IsDigit(word[0]) && word[word.size() - 2] == '.';
}

void Log(std::vector<std::string>* log, const std::string& line) {
  if (log) log->push_back(line);
}

}  // namespace

// A run of separators yields no empty word, so every word returned is non-empty. The last word is
// flushed after the loop when the bytes do not end in a separator.
std::vector<std::string> ListingWords(const std::string& bytes) {
  std::vector<std::string> words;
  std::string word;
  for (char c : bytes) {
    if (IsSpace(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::vector<std::string> ListingLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 259) line.resize(259);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool ParseUsbSize(const std::string& bytes, int32_t& size, std::vector<std::string>* log) {
  const std::vector<std::string> words = ListingWords(bytes);
  int32_t a = 0, b = 0;
  // The scan stops at the first "Usage". Each "Model" before it sets size from its sixth following
  // word, and any "Model" after "Usage" is never read.
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "Model") {
      if (i + 2 >= words.size()) break;
      Log(log, "find partition:" + words[i + 2] + "\n");
      if (i + 6 >= words.size()) break;
      Log(log, "allSize:" + words[i + 6] + "\n");
      size = std::atoi(words[i + 6].c_str());
      i += 6;
      continue;
    }
    if (words[i] != "Usage") continue;
    for (size_t j = i + 1; j < words.size(); ++j) {
      // A partition size is a one-decimal word with a word ending in '%' two words later. atoi
      // keeps only its whole part, so "50.5" gives 50. The first size found goes to a, and each
      // later one overwrites b.
      if (!IsOneDecimalNumber(words[j]) || j + 2 >= words.size()) continue;
      const std::string& percent = words[j + 2];
      if (percent.empty() || percent.back() != '%') continue;
      const int32_t part = std::atoi(words[j].c_str());
      if (a == 0)
        a = part;
      else
        b = part;
      Log(log, "size -" + words[j] + "\n");
    }
    break;
  }
  // Example: size 200 with parts 50.5 and 40.2 gives 200-50-40=110 and a minimum of 40, so the
  // result is true. With a single part, b stays 0 and the result is false.
  const bool enough = size - a - b >= 30 && std::min(a, b) >= 30;
  if (enough) Log(log, "enough size\n");
  return enough;
}

std::string ListedModelSize(const std::string& bytes) {
  const std::vector<std::string> words = ListingWords(bytes);
  std::string size;
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] == "Model" && i + 6 < words.size()) size = words[i + 6];
  return size;
}

std::vector<char> ListedLetters(const std::string& bytes) {
  std::vector<char> letters;
  for (const std::string& word : ListingWords(bytes))
    if (word.size() >= 2 && word[1] == ':' && IsLetter(word[0]))
      letters.push_back(word[0] >= 'a' ? static_cast<char>(word[0] - 'a' + 'A') : word[0]);
  return letters;
}

bool ListingSaysLocked(const std::string& bytes) {
  for (const std::string& word : ListingWords(bytes))
    if (word.find("Locked") != std::string::npos) return true;
  return false;
}

bool ParseFirstPartitionOffset(const std::string& bytes, int32_t& offset, std::vector<std::string>* log) {
  const std::vector<std::string> words = ListingWords(bytes);
  bool found = false;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "Sectors" || i + 8 >= words.size()) continue;
    offset = std::atoi(words[i + 8].c_str());
    Log(log, "find head:" + words[i + 8] + "\n");
    found = true;
    i += 8;
  }
  return found;
}

bool ParsePartitionMounted(const std::string& bytes, bool efi) {
  const std::vector<std::string> words = ListingWords(bytes);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].size() < 2 || words[i][1] != ':') continue;
    // The pre-increment consumes the word after the drive word, so that word is not read again as
    // a drive word; only its first byte is compared.
    if (words[++i][0] == (efi ? '2' : '1')) return true;
  }
  return false;
}

bool ParseUsbPartitionLetter(const std::string& bytes, bool efi, wchar_t& letter) {
  for (std::string line : ListingLines(bytes)) {
    if (line.empty()) continue;
    for (char& c : line) c = Lower(c);
    const bool efiLine = line.find(" efi ") != std::string::npos;
    // The line needs its letter at index 1 and a colon at index 2, as in " e: data". " efi " needs
    // a space on both sides, so "efi" at the very end of a line does not mark it.
    if (efiLine == efi && line.size() > 2 && line[2] == ':' && IsLetter(line[1])) {
      letter = static_cast<wchar_t>(line[1]);
      return true;
    }
  }
  return false;
}
