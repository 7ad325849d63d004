// The window's tests need common controls 6, as the program does.
#include <gtest/gtest.h>
#include <windows.h>
// The common controls need the types of windows.h first.
#include <commctrl.h>

int main(int argc, char** argv) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
