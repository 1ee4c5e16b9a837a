# The shared library exports the public API and nothing else: no internal helper, and no template
# instantiation of the standard library, Boost or jsoncpp. Input: LIBRARY.
include("${CMAKE_CURRENT_LIST_DIR}/PackageTestSupport.cmake")

set(families
  "Quenthal::WebServices::"
  "Quenthal::WebServicesUI::"
  "Quenthal::SSOServices::"
  "SSOServicesPrivate::"
  "WebServicesManagerImp::"
  "WebServicesUIManagerImp::")

# A public class whose virtual destructor is defined in the library has its type information there
# too; hosts need it for typeid, dynamic_cast, derived classes and the sanitizers' vptr checks.
set(required_symbols
  "typeinfo for Quenthal::WebServices::WebServicesConfiguration"
  "vtable for Quenthal::WebServices::WebServicesConfiguration")

qzsso_run("nm -DC" COMMAND nm -DC --defined-only "${LIBRARY}" OUTPUT_VARIABLE symbols)
string(REPLACE ";" "\\;" symbols "${symbols}")
string(REPLACE "\n" ";" lines "${symbols}")

set(offenders "")
set(found_families "")
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    string(APPEND offenders "\n  (unreadable) ${line}")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  list(REMOVE_ITEM required_symbols "${name}")
  string(REGEX REPLACE "^(typeinfo for |typeinfo name for |vtable for )" "" owner "${name}")
  set(allowed FALSE)
  foreach(family IN LISTS families)
    string(FIND "${owner}" "${family}" position)
    if(position EQUAL 0)
      set(allowed TRUE)
      list(APPEND found_families "${family}")
      break()
    endif()
  endforeach()
  if(NOT allowed)
    string(APPEND offenders "\n  ${name}")
  endif()
endforeach()

if(offenders)
  message(FATAL_ERROR "symbols exported outside the public API:${offenders}")
endif()
# Every family of the public API is there: an empty export list would pass the test above.
foreach(family IN LISTS families)
  if(NOT family IN_LIST found_families)
    message(FATAL_ERROR "the library exports nothing of ${family}")
  endif()
endforeach()
if(required_symbols)
  string(REPLACE ";" "\n  " missing "${required_symbols}")
  message(FATAL_ERROR "the library does not export:\n  ${missing}")
endif()
message(STATUS "${count} exported symbols, all of the public API")
