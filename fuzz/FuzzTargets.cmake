# The fuzz targets, as pairs of a name and a source: built as libFuzzer programs in a fuzz build
# (fuzz/CMakeLists.txt, qzsso_fuzz_<name>), and with a replay driver in the normal test build,
# which runs each target over fuzz/corpus/<name>/ and fuzz/crashes/<name>/.
set(QZSSO_FUZZ_TARGETS
  json_token JsonToOAuth2Token_fuzzer.cpp
  json_token_spec JsonToOAuth2TokenSpec_fuzzer.cpp
  json_cookie_jar JsonToNetworkCookieJar_fuzzer.cpp
  utf8 Utf8ToWString_fuzzer.cpp
  base64 FromBase64_fuzzer.cpp
  expand_variables ExpandVariables_fuzzer.cpp
  client_config ClientConfigFile_fuzzer.cpp
  version_compatibility VersionCompatibilityFile_fuzzer.cpp
  info_plist InfoPlist_fuzzer.cpp)
