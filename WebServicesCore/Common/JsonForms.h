// What the JSON conversions of all value records share: error containment and the text forms.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include <json/value.h>
#include <boost/archive/iterators/dataflow_exception.hpp>

namespace Quenthal {
namespace WebServices {
namespace JsonForms {

// Runs one conversion and turns the errors a conversion can meet into the result false: jsoncpp's
// logic error for a member of the wrong kind or a target that is not an object, the range error
// of strict UTF-8 encoding, the Base64 decoder's data-flow error, and memory that cannot be had
// (a cryptor's output of gigabytes, say). Whatever the conversion changed before the error stays
// changed.
template <typename Conversion>
bool RunContained(Conversion&& conversion) {
  try {
    return conversion();
  } catch (const Json::LogicError&) {
    return false;
  } catch (const std::range_error&) {
    return false;
  } catch (const boost::archive::iterators::dataflow_exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// False for a null pointer or an empty text (nothing is parsed) and for a text that does not parse.
bool ParseText(const char* jsonText, Json::Value& json);

// The stream writer's text under its default settings (tab indentation, all comments).
std::string WriteText(const Json::Value& json);

// The text form of a reading: the value form run on the parsed text; false, with the target
// untouched, when there is nothing to parse or the text does not parse.
template <typename ValueForm>
bool ReadTextForm(const char* jsonText, ValueForm&& fromJson) {
  Json::Value json;
  return ParseText(jsonText, json) && fromJson(json);
}

// The text form of a writing: the value form run on a fresh null value, then written out. The
// output string is left empty when the value form fails.
template <typename ValueForm>
bool WriteTextForm(std::string& jsonText, ValueForm&& toJson) {
  jsonText.clear();
  Json::Value json;
  if (!toJson(json)) {
    return false;
  }
  jsonText = WriteText(json);
  return true;
}

}  // namespace JsonForms
}  // namespace WebServices
}  // namespace Quenthal
