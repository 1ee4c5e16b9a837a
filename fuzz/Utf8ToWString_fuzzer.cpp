// Feeds arbitrary bytes to the strict UTF-8 decoder: whatever it accepts must encode back to
// exactly the same bytes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "Shared/StdUtil/StdStringUtil.h"
#include "fuzz/FuzzRoundTrip.h"

namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::wstring decoded = StdStringUtil::Utf8ToWString(input);
  // The empty result also stands for rejected input.
  if (decoded.empty()) return 0;
  std::string encoded;
  try {
    encoded = StdStringUtil::WStringToUtf8OrThrow(decoded);
  } catch (const std::range_error&) {
    qzsso_fuzz::Fail("the decoder produced a character that is not a Unicode scalar value from:", input);
  }
  if (encoded != input) qzsso_fuzz::Fail("decoding and encoding again changed the bytes:", input);
  return 0;
}
