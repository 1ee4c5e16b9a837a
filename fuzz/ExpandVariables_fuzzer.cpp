// Feeds arbitrary text to the path-variable expansion, with a resolver whose values hold percent
// signs of their own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Shared/StdUtil/StdGeneralUtil.h"
#include "fuzz/FuzzRoundTrip.h"

namespace StdGeneralUtil = Quenthal::StdUtil::StdGeneralUtil;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One character per byte, so that the fuzzer reaches "%" and line terminators directly.
  std::wstring text;
  for (std::size_t index = 0; index < size; ++index) text += static_cast<wchar_t>(data[index]);
  const std::wstring original = text;

  // Names of an even length resolve, to a value that looks like a further reference; an
  // expansion that searched inserted values would loop or grow without end.
  int resolved = 0;
  const StdGeneralUtil::VariableCallback callback = [&resolved](std::wstring name, std::wstring& value) {
    if (name.size() % 2 != 0) return false;
    value = L"%" + name + L"%" + name + L"%";
    ++resolved;
    return true;
  };
  const std::int32_t references = StdGeneralUtil::ExpandVariables(text, callback);

  if (references < resolved) qzsso_fuzz::Fail("fewer references counted than resolved", std::to_string(references));
  if (references == 0 && text != original) qzsso_fuzz::Fail("text changed without a reference", std::to_string(size));
  if (resolved == 0 && text != original) qzsso_fuzz::Fail("text changed with nothing resolved", std::to_string(size));
  return 0;
}
