// Plug-ins are built against fixed slots of ISSOClientUI, reserved slots included.
#include <QzSSOServices/ISSOClientUI.h>

#include <gtest/gtest.h>

#include "slots/SlotOf.h"

namespace {

using Quenthal::SSOServices::ISSOClientUI;

// Pins slots 2 to 18 of the interface, one row each and in slot order, by comparing what SlotOf
// reads from the member pointer with the number in the row. The four Login overloads need a cast
// to select one. They sit at 6, 7, 8 and 18, so the longest one is the last entry and not beside
// the others.
TEST(ISSOClientUISlotsTest, OperationsSitAtTheirSlots) {
  const struct {
    const char* name;
    std::ptrdiff_t actual;
    std::ptrdiff_t expected;
  } rows[] = {
      {"Reserved2", SlotOf(&ISSOClientUI::Reserved2), 2},
      {"Reserved3", SlotOf(&ISSOClientUI::Reserved3), 3},
      {"GetHostApplicationWindow", SlotOf(&ISSOClientUI::GetHostApplicationWindow), 4},
      {"SetHostApplicationWindow", SlotOf(&ISSOClientUI::SetHostApplicationWindow), 5},
      {"Login()", SlotOf(static_cast<int (ISSOClientUI::*)()>(&ISSOClientUI::Login)), 6},
      {"Login(user)", SlotOf(static_cast<int (ISSOClientUI::*)(const wchar_t*)>(&ISSOClientUI::Login)), 7},
      {"Login(user, password, flag)",
       SlotOf(static_cast<int (ISSOClientUI::*)(const wchar_t*, const wchar_t*, bool)>(&ISSOClientUI::Login)), 8},
      {"Reserved9", SlotOf(&ISSOClientUI::Reserved9), 9},
      {"IsLoginInProgress", SlotOf(&ISSOClientUI::IsLoginInProgress), 10},
      {"Logout", SlotOf(&ISSOClientUI::Logout), 11},
      {"ShowAccountSettings", SlotOf(&ISSOClientUI::ShowAccountSettings), 12},
      {"Reserved13", SlotOf(&ISSOClientUI::Reserved13), 13},
      {"AddObserver", SlotOf(&ISSOClientUI::AddObserver), 14},
      {"RemoveObserver", SlotOf(&ISSOClientUI::RemoveObserver), 15},
      {"Reserved16", SlotOf(&ISSOClientUI::Reserved16), 16},
      {"Reserved17", SlotOf(&ISSOClientUI::Reserved17), 17},
      {"Login(user, password, flag, flag, result)",
       SlotOf(static_cast<int (ISSOClientUI::*)(const wchar_t*, const wchar_t*, bool, bool, std::wstring&)>(
           &ISSOClientUI::Login)),
       18},
  };
  // Without Reserved9, for example, IsLoginInProgress would read 9 for 10, and the eight rows
  // after it would be one too low as well.
  for (const auto& row : rows) EXPECT_EQ(row.expected, row.actual) << row.name;
}

}  // namespace
