// The text that a JSON value stands for where the library reads a version or a name.
#include "Shared/StdUtil/StdJsonText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include <json/json.h>

namespace Quenthal {
namespace StdUtil {

namespace {

// The shortest digits that read back as the number, laid out as the JSON library lays out its
// 17 digits ("%.17g"): fixed notation for decimal exponents from -4 to 16, scientific beyond.
std::string ShortestNumberText(double number) {
  char scientific[64];
  const std::to_chars_result shortest =
      std::to_chars(scientific, scientific + sizeof scientific, number, std::chars_format::scientific);
  if (shortest.ec != std::errc()) return std::string();
  const std::string scientificText(scientific, shortest.ptr);
  const std::string::size_type exponentAt = scientificText.find('e');
  const int exponent = std::atoi(scientificText.c_str() + exponentAt + 1);
  int digits = 0;
  for (std::string::size_type index = 0; index < exponentAt; ++index) {
    if (scientificText[index] >= '0' && scientificText[index] <= '9') ++digits;
  }
  std::string text = scientificText;
  if (exponent >= -4 && exponent < 17) {
    char fixed[64];
    const int decimals = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
    const std::to_chars_result laidOut =
        std::to_chars(fixed, fixed + sizeof fixed, number, std::chars_format::fixed, decimals);
    if (laidOut.ec != std::errc()) return std::string();
    text.assign(fixed, laidOut.ptr);
  }
  // The JSON library marks a whole number that was written as a real.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string JsonValueText(const Json::Value& value) {
  if (value.type() == Json::realValue && std::isfinite(value.asDouble())) {
    const std::string text = ShortestNumberText(value.asDouble());
    if (!text.empty()) return text;
  }
  return value.asString();
}

}  // namespace StdUtil
}  // namespace Quenthal
