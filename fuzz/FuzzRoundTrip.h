// What the JSON reader fuzz targets share: a text reader must accept what its writer produced,
// and reading it back must not change the record.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qzsso_fuzz {

// Stops the run so that libFuzzer keeps the input that led here.
[[noreturn]] inline void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
  std::abort();
}

// Reads the fuzzer's text into a fresh record; when that succeeds and the record can be written,
// the written text must read back into a record that writes the same text again.
// Read: bool(const char*, Record&); Write: bool(const Record&, std::string&).
template <typename Record, typename Read, typename Write>
void CheckRoundTrip(const std::string& input, Read read, Write write) {
  Record first;
  if (!read(input.c_str(), first)) return;
  std::string firstText;
  // A text the reader let through may hold characters that have no UTF-8 form; the writer then
  // declines, which is its documented answer.
  if (!write(first, firstText)) return;
  Record second;
  if (!read(firstText.c_str(), second)) Fail("the reader rejects what the writer wrote:", firstText);
  std::string secondText;
  if (!write(second, secondText)) Fail("the writer rejects what it wrote and read back:", firstText);
  if (secondText != firstText) Fail("reading back changed the record:", firstText + "\n---\n" + secondText);
}

}  // namespace qzsso_fuzz
