// Thin wrappers over the window's controls: each method is one message.
// They do not own the HWND (a child dies with its parent) and are not
// copied, so a control has exactly one wrapper.
#pragma once

#include <windows.h>
// The common controls need the types of windows.h first.
#include <commctrl.h>

#include <string>

class TControl {
 public:
  TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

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

class TPanel : public TControl {};

class TButton : public TControl {
 public:
  void Click() const { SendMessageW(Handle(), BM_CLICK, 0, 0); }
};

class TListView : public TControl {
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
  // Inserts a row with its first column's text; gives its index or -1.
  [[nodiscard]] int InsertItem(int index, wchar_t* text) const {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = text;
    return static_cast<int>(
        SendMessageW(Handle(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  }
  void SetItemText(int index, int subItem, wchar_t* text) const {
    LVITEMW item{};
    item.iSubItem = subItem;
    item.pszText = text;
    SendMessageW(Handle(), LVM_SETITEMTEXTW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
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
