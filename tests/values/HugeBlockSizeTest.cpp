// A cryptor that reports a block size far beyond what it writes: the token conversions offer that
// room without taking the memory, and fail instead of throwing when the room cannot be had.
#include <QzSSOServices/SSOServicesPrivate.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "values/RecordingCryptor.h"

namespace {

using Quenthal::WebServices::OAuth2Token;
using Quenthal::WebServices::OAuth2TokenSpec;
using Quenthal::WebServices::OAuth2TokenType;

OAuth2Token TypeOneToken(const std::wstring& text) {
  OAuth2Token token;
  SSOServicesPrivate::Initialize(token, text, OAuth2TokenSpec(static_cast<OAuth2TokenType>(1), L"read"));
  return token;
}

// The peak resident memory of this process so far, in kibibytes.
long PeakResidentKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(HugeBlockSizeTest, TheWholeRoomIsOfferedButOnlyWhatIsWrittenTakesMemory) {
  const auto cryptor = std::make_shared<RecordingCryptor>();
  cryptor->mBlockSize = INT_MAX;
  const long peakBefore = PeakResidentKiB();

  std::string text;
  ASSERT_TRUE(SSOServicesPrivate::OAuth2TokenToJson(TypeOneToken(L"secret"), text, cryptor));
  OAuth2Token readBack;
  ASSERT_TRUE(SSOServicesPrivate::JsonToOAuth2Token(text.c_str(), readBack, cryptor));
  EXPECT_STREQ(L"secret", readBack.GetToken());
  ASSERT_EQ(2u, cryptor->mCalls.size());
  EXPECT_EQ(INT_MAX, cryptor->mCalls[0].capacity);
  EXPECT_EQ(INT_MAX, cryptor->mCalls[1].capacity);

  // Filling the offered room would have made two gibibytes resident; AddressSanitizer alone
  // writes a quarter gibibyte of shadow for a room that size.
  EXPECT_LT(PeakResidentKiB() - peakBefore, 1024L * 1024) << "peak resident memory grew by gibibytes";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST(HugeBlockSizeTest, RoomThatCannotBeAllocatedFailsTheConversion) {
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit this test could set";
}
#else
// The address space of this process in bytes, from /proc/self/statm.
unsigned long long AddressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  statm >> pages;
  return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

TEST(HugeBlockSizeTest, RoomThatCannotBeAllocatedFailsTheConversion) {
  // In a child process, so that the limit stays there: 512 MiB beyond what the process holds
  // leaves no room for two gibibytes.
  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    const rlim_t limit = static_cast<rlim_t>(AddressSpaceBytes() + (512ULL << 20));
    const struct rlimit addressSpace { limit, limit };
    if (setrlimit(RLIMIT_AS, &addressSpace) != 0) _exit(3);
    const auto cryptor = std::make_shared<RecordingCryptor>();
    cryptor->mBlockSize = INT_MAX;
    std::string text = "stale";
    const bool converted = SSOServicesPrivate::OAuth2TokenToJson(TypeOneToken(L"secret"), text, cryptor);
    OAuth2Token target = TypeOneToken(L"previous");
    const bool read =
        SSOServicesPrivate::JsonToOAuth2Token(R"({"EncryptedOAuth2AccessToken":"Ozg5"})", target, cryptor);
    const bool untouched = text.empty() && std::wstring(target.GetToken()) == L"previous";
    _exit(!converted && !read && untouched ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended with signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                 << ": an allocation failure escaped";
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the conversions did not fail cleanly under the limit";
}
#endif

}  // namespace
