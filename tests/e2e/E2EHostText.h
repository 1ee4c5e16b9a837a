// The end-to-end host's text helpers: wide and narrow texts in the host's UTF-8 locale, steps cut
// at a separator, and the secrets its steps read from standard input.
#pragma once

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace qzsso_e2e_host {

// The next line of standard input: a step's password comes there, one line a step in the order
// of the steps, so that it never stands on the host's command line.
inline std::string NextSecret() {
  std::string line;
  std::getline(std::cin, line);
  return line;
}

inline std::wstring Widen(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const std::size_t length = std::mbstowcs(&wide[0], text.c_str(), wide.size());
  wide.resize(length == static_cast<std::size_t>(-1) ? 0 : length);
  return wide;
}

inline std::string Narrow(const std::wstring& text) {
  std::string narrow(text.size() * 4 + 1, '\0');
  const std::size_t length = std::wcstombs(&narrow[0], text.c_str(), narrow.size());
  narrow.resize(length == static_cast<std::size_t>(-1) ? 0 : length);
  return narrow;
}

inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace qzsso_e2e_host
