// Readers of the listings that the outside tools leave in the tool folder:
// pure functions over the files' bytes (code page 936). The words they look
// for are ASCII, and no byte of a double-byte character of code page 936 is
// ASCII whitespace, a digit, ':', '.' or '%', so the bytes are read as they
// are. Where the steps print what was found, the lines go into `log` (may be
// null).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whitespace-separated words of a listing.
std::vector<std::string> ListingWords(const std::string& bytes);
// Its lines (LF or CRLF), each cut to 259 bytes.
std::vector<std::string> ListingLines(const std::string& bytes);

// The Gdisk listing of one disk ("disk.log"): `size` := the sixth word after
// "Model" (left as it is without one). True ("enough size") when the disk
// minus the two partition sizes under "Usage" leaves at least 30 and both
// are at least 30.
bool ParseUsbSize(const std::string& bytes, int32_t& size, std::vector<std::string>* log = nullptr);
// The sixth word after the last "Model" (empty without one).
std::string ListedModelSize(const std::string& bytes);
// The drive letters named in a listing ("E:" words), upper case.
std::vector<char> ListedLetters(const std::string& bytes);
// The wipe's output ("diskA.log") has a word containing "Locked": the disk
// could not be locked.
bool ListingSaysLocked(const std::string& bytes);
// The sector listing ("diskOff.log"): `offset` := the eighth word after the
// last "Sectors". False (offset untouched) without one.
bool ParseFirstPartitionOffset(const std::string& bytes, int32_t& offset, std::vector<std::string>* log = nullptr);
// A drive word ("E:") followed by the partition's place: 2 for the EFI
// partition, 1 for the data partition.
bool ParsePartitionMounted(const std::string& bytes, bool efi);
// The first line that has a letter (second character, before a colon) and
// counts for the wanted partition: lines containing " efi " for the EFI
// partition, the others for the data partition. Lower case, as the line is
// read lower-cased.
bool ParseUsbPartitionLetter(const std::string& bytes, bool efi, wchar_t& letter);
