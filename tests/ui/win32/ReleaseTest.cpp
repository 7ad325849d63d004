// What the shell and assistive technology read from the window: the window
// class's icons at the system's two icon sizes, and the controls' names.
#include <array>

#include "FormFixture.h"
#include "resource.h"
#include "ui/win32/Gdi.h"

namespace {

// The window text MSAA's standard proxies give as a control's name; the
// button's without the accelerator's ampersand.
TEST_F(FormTest, ControlsCarryTheNamesScreenReadersRead) {
  struct TCase {
    const char* control;
    HWND handle;
    const wchar_t* text;
  };
  const std::array<TCase, 2> cases{{
      {"ListView1", form_->ListView1.Handle(), L"接続一覧"},
      {"B_Refresh", form_->B_Refresh.Handle(), L"情報更新(&R)"},
  }};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.control);
    wchar_t text[64] = {};
    GetWindowTextW(c.handle, text, 64);
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(FormTest, WindowClassCarriesTheProgramIconAtBothSystemSizes) {
  struct TCase {
    const char* icon;
    int classIndex;
    int widthMetric;
  };
  const std::array<TCase, 2> cases{{
      {"large (Alt+Tab, taskbar)", GCLP_HICON, SM_CXICON},
      {"small (caption)", GCLP_HICONSM, SM_CXSMICON},
  }};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.icon);
    const auto icon = reinterpret_cast<HICON>(GetClassLongPtrW(form_->Handle(), c.classIndex));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_NE(GetIconInfo(icon, &info), 0);
    const TGdiObject<HBITMAP> color(info.hbmColor);
    const TGdiObject<HBITMAP> mask(info.hbmMask);
    ASSERT_NE(color.get(), nullptr);  // a colour icon, not a monochrome stand-in
    BITMAP bitmap{};
    ASSERT_NE(GetObjectW(color.get(), sizeof(bitmap), &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(c.widthMetric));
    EXPECT_EQ(bitmap.bmHeight, GetSystemMetrics(c.widthMetric));
  }
  // The shell's default icon would also be a colour icon of these sizes:
  // the class icon must be the one the exe carries.
  const auto large = reinterpret_cast<HICON>(GetClassLongPtrW(form_->Handle(), GCLP_HICON));
  const auto standard = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  EXPECT_NE(large, standard);
  EXPECT_NE(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_VANTRO), RT_GROUP_ICON),
            nullptr);
}

}  // namespace
