// What the shell and assistive technology read from the window: the window
// class's icons at the system's two icon sizes, and the controls' names as
// MSAA gives them to a screen reader.
#include <oleacc.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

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

struct TComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};
struct TBstrFree {
  void operator()(wchar_t* text) const { SysFreeString(text); }
};

// COM on the calling thread for as long as the scope lives, as a screen
// reader has it.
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

std::wstring Failed(const wchar_t* what, HRESULT result) {
  wchar_t text[64] = {};
  std::swprintf(text, 64, L"(%ls failed: 0x%08lX)", what, static_cast<unsigned long>(result));
  return text;
}

// A property's text; S_FALSE (the object has none) reads as "".
template <typename TGetter>
std::wstring AccessibleText(const wchar_t* what, TGetter get) {
  BSTR raw = nullptr;
  const HRESULT result = get(&raw);
  const std::unique_ptr<wchar_t, TBstrFree> text(raw);
  if (FAILED(result)) return Failed(what, result);
  return text ? std::wstring(text.get(), SysStringLen(text.get())) : std::wstring();
}

struct TAccessibleTexts {
  std::wstring name;
  std::wstring shortcut;
};

// What a screen reader reads of a control: the client object's name and
// keyboard shortcut. __uuidof, not IID_IAccessible: MinGW's liboleacc.a
// exports IID_IAccessible as an import thunk, so a link that finds it there
// first passes the thunk's code bytes as the IID and gets E_NOINTERFACE.
TAccessibleTexts ReadAccessible(HWND control) {
  const TComScope com;
  IAccessible* raw = nullptr;
  const HRESULT found =
      AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                 reinterpret_cast<void**>(&raw));
  if (FAILED(found) || raw == nullptr) {
    const std::wstring failure = Failed(L"AccessibleObjectFromWindow", found);
    return {failure, failure};
  }
  const std::unique_ptr<IAccessible, TComRelease> accessible(raw);
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  return {
      AccessibleText(L"get_accName", [&](BSTR* out) { return accessible->get_accName(self, out); }),
      AccessibleText(L"get_accKeyboardShortcut",
                     [&](BSTR* out) { return accessible->get_accKeyboardShortcut(self, out); })};
}

// Read on another thread while the window's thread runs its loop, as a
// screen reader outside the process reads: every request reaches the
// window as a message sent across threads. Bounded by the test's own time
// limit.
TAccessibleTexts ReadAccessibleFromOutside(TForm1& form, HWND control) {
  TAccessibleTexts texts;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    texts = ReadAccessible(control);
    done = true;
  });
  while (!done) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    Pump(form);
  }
  reader.join();
  return texts;
}

// The names a screen reader announces as the focus reaches each control:
// the list's from its window text (it shows none of its own), the button's
// its caption without the accelerator's ampersand, which becomes the
// shortcut. The list has no shortcut: an ampersand in its name would give it
// one.
TEST_F(FormTest, ControlsAreNamedToScreenReadersThroughMsaa) {
  struct TCase {
    const char* control;
    HWND handle;
    const wchar_t* name;
    const wchar_t* shortcut;
  };
  const std::array<TCase, 2> cases{{
      {"ListView1", form_->ListView1.Handle(), L"接続一覧", L""},
      {"B_Refresh", form_->B_Refresh.Handle(), L"情報更新(R)", L"Alt+R"},
  }};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.control);
    const TAccessibleTexts inside = ReadAccessible(c.handle);
    EXPECT_EQ(inside.name, c.name);
    EXPECT_EQ(inside.shortcut, c.shortcut);
    const TAccessibleTexts outside = ReadAccessibleFromOutside(*form_, c.handle);
    EXPECT_EQ(outside.name, c.name);
    EXPECT_EQ(outside.shortcut, c.shortcut);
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
    const GdiObject<HBITMAP> color(info.hbmColor);
    const GdiObject<HBITMAP> mask(info.hbmMask);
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
