// Hosts build their cryptors against fixed slots; the token JSON functions call slots 2 and 5 to 8.
#include <QzSSOServices/IRsaCryptor.h>

#include <gtest/gtest.h>

#include "slots/SlotOf.h"

namespace {

using Quenthal::WebServices::IRsaCryptor;

class NotVirtual {
 public:
  int Plain() { return 0; }
};

TEST(IRsaCryptorSlotsTest, OperationsSitAtTheirSlots) {
  EXPECT_EQ(2, SlotOf(&IRsaCryptor::GetBlockSize));
  EXPECT_EQ(3, SlotOf(&IRsaCryptor::Reserved3));
  EXPECT_EQ(4, SlotOf(&IRsaCryptor::Reserved4));
  EXPECT_EQ(5, SlotOf(&IRsaCryptor::EncryptBlock));
  EXPECT_EQ(6, SlotOf(&IRsaCryptor::DecryptBlock));
  EXPECT_EQ(7, SlotOf(&IRsaCryptor::EncryptData));
  EXPECT_EQ(8, SlotOf(&IRsaCryptor::DecryptData));
}

TEST(IRsaCryptorSlotsTest, SlotOfTellsANonVirtualFunctionApart) { EXPECT_EQ(-1, SlotOf(&NotVirtual::Plain)); }

}  // namespace
