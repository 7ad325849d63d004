// Thin wrappers over the window's controls: each method is one message.
// They do not own the HWND (a child dies with its parent) and are not
// copied, so a control has exactly one wrapper.
#pragma once

#include <windows.h>
// The common controls need the types of windows.h first.
#include <commctrl.h>

#include <string>
#include <utility>

class Control {
 public:
  Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  void Attach(HWND handle) { handle_ = handle; }
  [[nodiscard]] HWND Handle() const { return handle_; }

  void SetFont(HFONT font) const {
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  void Move(const RECT& r) const {
    MoveWindow(handle_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  // The control's rectangle in its parent's client coordinates.
  [[nodiscard]] RECT Bounds() const {
    RECT r{};
    GetWindowRect(handle_, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(handle_), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  [[nodiscard]] std::wstring Text() const {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(handle_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(handle_, text.data(), static_cast<int>(text.size()))));
    return text;
  }

 private:
  HWND handle_ = nullptr;
};

class Panel : public Control {};

class Button : public Control {
 public:
  void Click() const { SendMessageW(Handle(), BM_CLICK, 0, 0); }
};

class ListView : public Control {
 public:
  void SetExtendedStyle(DWORD style) const {
    SendMessageW(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, style, style);
  }
  [[nodiscard]] DWORD ExtendedStyle() const {
    return static_cast<DWORD>(SendMessageW(Handle(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
  }
  void InsertColumn(int index, const std::wstring& caption, int width) const {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(caption.c_str());  // read, not written
    column.cx = width;
    column.iSubItem = index;
    SendMessageW(Handle(), LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&column));
  }
  void SetColumnWidth(int index, int width) const {
    SendMessageW(Handle(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(index), MAKELPARAM(width, 0));
  }
  [[nodiscard]] int ColumnWidth(int index) const {
    return static_cast<int>(
        SendMessageW(Handle(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(index), 0));
  }
  void DeleteAllItems() const { SendMessageW(Handle(), LVM_DELETEALLITEMS, 0, 0); }
  // The number of rows of a list whose rows are its parent's (LVS_OWNERDATA).
  void SetItemCount(int count) const {
    SendMessageW(Handle(), LVM_SETITEMCOUNT, static_cast<WPARAM>(count), LVSICF_NOSCROLL);
  }
  void SetRedraw(bool on) const { SendMessageW(Handle(), WM_SETREDRAW, on ? TRUE : FALSE, 0); }
  // The row after `after` (-1: from the start) with all of `flags`; -1 when none.
  [[nodiscard]] int NextItem(int after, UINT flags) const {
    return static_cast<int>(
        SendMessageW(Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(after), MAKELPARAM(flags, 0)));
  }
  void SetItemState(int index, UINT state, UINT mask) const {
    LVITEMW item{};
    item.stateMask = mask;
    item.state = state;
    SendMessageW(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
  }
  [[nodiscard]] int TopIndex() const {
    return static_cast<int>(SendMessageW(Handle(), LVM_GETTOPINDEX, 0, 0));
  }
  // Scrolls by whole rows in report view.
  void ScrollRows(int rows) const {
    RECT r{};
    r.left = LVIR_BOUNDS;
    if (rows == 0 ||
        SendMessageW(Handle(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)) == 0) {
      return;
    }
    SendMessageW(Handle(), LVM_SCROLL, 0, static_cast<LPARAM>(rows * (r.bottom - r.top)));
  }
  // The row and column under a point of the list's client area; row -1 when none.
  [[nodiscard]] std::pair<int, int> CellAt(POINT point) const {
    LVHITTESTINFO hit{};
    hit.pt = point;
    const auto row = SendMessageW(Handle(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    return {static_cast<int>(row), hit.iSubItem};
  }
  [[nodiscard]] int StringWidth(const wchar_t* text) const {
    return static_cast<int>(
        SendMessageW(Handle(), LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
  }
  [[nodiscard]] int ItemCount() const {
    return static_cast<int>(SendMessageW(Handle(), LVM_GETITEMCOUNT, 0, 0));
  }
  [[nodiscard]] bool Selected(int index) const {
    return SendMessageW(Handle(), LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_SELECTED) != 0;
  }
  void SetColors(COLORREF background, COLORREF text) const {
    SendMessageW(Handle(), LVM_SETBKCOLOR, 0, static_cast<LPARAM>(background));
    SendMessageW(Handle(), LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(background));
    SendMessageW(Handle(), LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(text));
  }
  [[nodiscard]] HWND Header() const {
    return reinterpret_cast<HWND>(SendMessageW(Handle(), LVM_GETHEADER, 0, 0));
  }
};
