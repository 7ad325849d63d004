#include "ui/win32/Form1.h"

#include "core/Refresh.h"
#include "resource.h"
#include "ui/win32/ListViewList.h"

namespace {

constexpr wchar_t kFormClass[] = L"TForm1";

// The wait cursor for one scope: the window handles no message meanwhile,
// and the pointer says so.
class BusyCursor {
 public:
  BusyCursor() : old_(SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)))) {}  // IDC_WAIT
  ~BusyCursor() {
    SetCursor(old_);
    ShowCursorOfWindowUnderPointer();
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  // The cursor the window under the pointer asks for, as a mouse move would
  // set it: the one in place before may itself have been a busy one, and
  // the pointer should not wait for the mouse to move to say it is done.
  static void ShowCursorOfWindowUnderPointer() {
    POINT at{};
    if (GetCursorPos(&at) == 0) return;
    const HWND under = WindowFromPoint(at);
    if (under == nullptr || GetWindowThreadProcessId(under, nullptr) != GetCurrentThreadId()) {
      return;
    }
    const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                 MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
  }

  HCURSOR old_;
};

// Clicks and keys queued while the window could not answer are dropped, so a
// burst of clicks gives one refresh, not one per click. Alt+F4 still closes.
void DropQueuedInput() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE) != 0) {
  }
  while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) != 0) {
    if (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace

TForm1::TForm1(HINSTANCE instance, FormDesign design, std::optional<Style> style)
    : instance_(instance), design_(std::move(design)), style_(style) {}

std::unique_ptr<TForm1> TForm1::Create(HINSTANCE instance, std::optional<Style> style) {
  std::optional<FormDesign> design = LoadFormDesign(instance);
  if (!design || !RegisterClasses(instance)) return nullptr;
  std::unique_ptr<TForm1> form(new TForm1(instance, std::move(*design), style));
  form->accelerators_ = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
  // The size is set once the window knows its monitor's DPI (OnCreate).
  const HWND hwnd =
      CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, form->design_.Caption.c_str(),
                      WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, form.get());
  if (hwnd == nullptr) return nullptr;
  return form;
}

TForm1::~TForm1() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

void TForm1::FormCreate() { B_RefreshClick(); }

void TForm1::B_RefreshClick() { FillList(&RefreshConnectionList); }

void TForm1::FillList(FillFn fill) {
  const BusyCursor busy;
  {
    ListViewList list(ListView1, rows_, spare_);
    fill(list);
    list.Finish();
  }
  DropQueuedInput();
}

bool TForm1::TranslateKeys(MSG& message) {
  if (hwnd_ == nullptr) return false;
  // A focused button is clicked by Enter as well as by Space.
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
      message.hwnd == B_Refresh.Handle()) {
    B_RefreshClick();
    return true;
  }
  if (accelerators_ != nullptr && TranslateAcceleratorW(hwnd_, accelerators_, &message) != 0) {
    return true;
  }
  return IsDialogMessageW(hwnd_, &message) != 0;
}

LRESULT CALLBACK TForm1::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    form->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  return form->Dispatch(message, wParam, lParam);
}

LRESULT TForm1::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate() ? 0 : -1;
    case WM_SIZE:
      ArrangeControls();
      return 0;
    case WM_GETMINMAXINFO:
      OnGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_COMMAND:
      OnCommand(wParam);
      return 0;
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wParam) == ListView1.Handle()) {
        OnContextMenu(lParam);
        return 0;
      }
      break;
    case WM_NOTIFY:
      if (auto result = OnNotify(*reinterpret_cast<const NMHDR*>(lParam))) return *result;
      break;
    case WM_DRAWITEM:
      if (wParam == IDC_B_REFRESH) {
        DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      break;
    case WM_ERASEBKGND:
      if (style_) {
        RECT r{};
        GetClientRect(hwnd_, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, windowBrush_.get());
        return 1;
      }
      break;
    case WM_DESTROY:
      // Closing the one window ends the program.
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}
