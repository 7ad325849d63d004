// Commands and notifications: the button (and Alt+R) runs the refresh; the
// list asks for its texts and tips, and it and its header ask how to draw
// themselves in the style.
#include "core/Columns.h"
#include "resource.h"
#include "ui/win32/Form1.h"

void TForm1::OnCommand(WPARAM wParam) {
  // BN_CLICKED from the button, or 1 from the Alt+R accelerator. The
  // owner-drawn button reports a second quick click as a double click.
  const WORD code = HIWORD(wParam);
  if (LOWORD(wParam) == IDC_B_REFRESH &&
      (code == BN_CLICKED || code == BN_DOUBLECLICKED || code == 1)) {
    B_RefreshClick();
  }
}

void TForm1::OnListKey(WORD key) {
  if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_MENU) < 0) return;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (key == 'C' && shift) {
    // The keyboard's "copy the cell": the current row's executable path.
    RunListCommand(ListCommand::CopyCell, {ListView1.NextItem(-1, LVNI_FOCUSED),
                                           static_cast<int>(ColumnOf(Field::Executable))});
  } else if (key == 'C') {
    CopySelection();
  } else if (key == 'A' && !shift) {
    SelectAll();
  }
}

std::optional<LRESULT> TForm1::OnNotify(const NMHDR& header) {
  if (header.idFrom != IDC_LISTVIEW1) return std::nullopt;
  // The notifications carry structures the list reads back.
  auto& mutableHeader = const_cast<NMHDR&>(header);
  switch (header.code) {
    case NM_CUSTOMDRAW:
      if (!style_) break;
      return DrawListItem(reinterpret_cast<NMLVCUSTOMDRAW&>(mutableHeader));
    case LVN_GETDISPINFOW:
      GiveRowText(reinterpret_cast<NMLVDISPINFOW&>(mutableHeader));
      return 0;
    case LVN_DELETEALLITEMS:
      // No LVN_DELETEITEM per row: the rows hold nothing to release.
      return TRUE;
    case LVN_GETINFOTIPW:
      GiveInfoTip(reinterpret_cast<NMLVGETINFOTIPW&>(mutableHeader));
      return 0;
    case LVN_KEYDOWN:
      OnListKey(reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey);
      return 0;
    default:
      break;
  }
  return std::nullopt;
}

LRESULT CALLBACK TForm1::PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(GetParent(hwnd), GWLP_USERDATA));
  if (form != nullptr) {
    switch (message) {
      case WM_ERASEBKGND:
        form->ErasePanel(reinterpret_cast<HDC>(wParam));
        return 1;
      // The button is the panel's child; its messages belong to the form.
      case WM_COMMAND:
      case WM_NOTIFY:
      case WM_DRAWITEM:
        return SendMessageW(form->hwnd_, message, wParam, lParam);
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK TForm1::ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                    UINT_PTR id, DWORD_PTR formPointer) {
  auto* form = reinterpret_cast<TForm1*>(formPointer);
  switch (message) {
    case WM_MOUSEMOVE:
      if (!form->buttonHot_) {
        form->buttonHot_ = true;
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      form->buttonHot_ = false;
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &TForm1::ButtonProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK TForm1::ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                  UINT_PTR id, DWORD_PTR formPointer) {
  const auto* form = reinterpret_cast<const TForm1*>(formPointer);
  switch (message) {
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (form->style_ && header->code == NM_CUSTOMDRAW &&
          header->hwndFrom == form->ListView1.Header()) {
        return form->DrawHeader(*reinterpret_cast<NMCUSTOMDRAW*>(header));
      }
      break;
    }
    case WM_SETFOCUS:
      // A list entered by Tab shows where the keyboard is at once: the
      // current row, else the first, gets the focus mark (not the selection).
      if (form->ListView1.NextItem(-1, LVNI_FOCUSED) < 0 && form->ListView1.ItemCount() > 0) {
        form->ListView1.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
        SendMessageW(hwnd, LVM_SETSELECTIONMARK, 0, 0);
      }
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &TForm1::ListProc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}
