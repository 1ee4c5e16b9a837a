// Feeds arbitrary text to the Base64 decoder, and arbitrary bytes through encoding and decoding.
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/archive/iterators/dataflow_exception.hpp>

#include "Shared/StdUtil/StdStringUtil.h"
#include "fuzz/FuzzRoundTrip.h"

namespace StdStringUtil = Quenthal::StdUtil::StdStringUtil;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    StdStringUtil::FromBase64(input);
  } catch (const boost::archive::iterators::dataflow_exception&) {
    // The decoder's documented answer to text outside the alphabet.
  }
  if (StdStringUtil::FromBase64(StdStringUtil::ToBase64(input)) != input) {
    qzsso_fuzz::Fail("encoding and decoding changed the bytes:", StdStringUtil::ToBase64(input));
  }
  return 0;
}
