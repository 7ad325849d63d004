// What the shell and assistive technology read from the window: the window
// class's icons at the system's two icon sizes, and the names MSAA gives the
// controls (a screen reader announces them as the focus reaches them).
#include <oleacc.h>

#include <array>
#include <memory>
#include <string>
#include <type_traits>

#include "FormFixture.h"
#include "resource.h"
#include "ui/win32/Gdi.h"

namespace {

struct TComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};
struct TBstrFree {
  void operator()(wchar_t* text) const { SysFreeString(text); }
};
using TBstr = std::unique_ptr<wchar_t, TBstrFree>;

// COM for one test; MSAA's proxies are COM objects.
class TComScope {
 public:
  TComScope() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~TComScope() {
    if (ok_) CoUninitialize();
  }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

 private:
  bool ok_;
};

// The accessible name of a control's client object, as a screen reader asks
// for it; empty with a reason when there is none.
std::wstring AccessibleName(HWND control) {
  IAccessible* raw = nullptr;
  if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                        reinterpret_cast<void**>(&raw))) ||
      raw == nullptr) {
    return L"(no accessible object)";
  }
  const std::unique_ptr<IAccessible, TComRelease> accessible(raw);
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  if (accessible->get_accName(self, &name) != S_OK || name == nullptr) return L"(no name)";
  const TBstr owned(name);
  return std::wstring(owned.get(), SysStringLen(owned.get()));
}

TEST_F(FormTest, ControlsAreNamedToScreenReaders) {
  const TComScope com;
  struct TCase {
    const char* control;
    HWND handle;
    const wchar_t* name;
  };
  // The button's name is its caption without the accelerator's ampersand.
  const std::array<TCase, 2> cases{{
      {"ListView1", form_->ListView1.Handle(), L"接続一覧"},
      {"B_Refresh", form_->B_Refresh.Handle(), L"情報更新(R)"},
  }};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(AccessibleName(c.handle), c.name);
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
