/*
 * Reads texts and raw blocks from a module's resources and builds the form's design from them.
 * LoadFormDesign takes its numbers from one RCDATA block through ResourceBytes and its texts from
 * the string table through LoadText. The result is a full design or nothing: a missing or short
 * block, or one empty text, gives nullopt.
 */
#include "ui/win32/Resources.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "resource.h"

std::wstring LoadText(HINSTANCE instance, UINT id) {
  // With a zero length LoadStringW hands out a pointer into the resource
  // itself; string-table entries are not NUL-terminated.
  const wchar_t* text = nullptr;
  const int length = LoadStringW(instance, id, reinterpret_cast<wchar_t*>(&text), 0);
  if (length <= 0 || text == nullptr) return {};
  return std::wstring(text, static_cast<std::size_t>(length));
}

std::optional<std::string_view> ResourceBytes(HINSTANCE instance, const wchar_t* name,
                                              const wchar_t* type) {
  HRSRC info = FindResourceW(instance, name, type);
  if (info == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(instance, info);
  const DWORD size = SizeofResource(instance, info);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return std::nullopt;
  return std::string_view(static_cast<const char*>(data), size);
}

namespace {

constexpr std::size_t kLayoutNumbers = 8;

}  // namespace

std::optional<FormDesign> LoadFormDesign(HINSTANCE instance) {
  const auto bytes = ResourceBytes(instance, MAKEINTRESOURCEW(IDR_FORM_LAYOUT), RT_RCDATA);
  // A longer block is accepted; only its first 16 bytes are read.
  if (!bytes || bytes->size() < kLayoutNumbers * sizeof(std::uint16_t)) return std::nullopt;
  std::array<std::uint16_t, kLayoutNumbers> n{};
  std::memcpy(n.data(), bytes->data(), sizeof(n));

  FormDesign d;
  d.Caption = LoadText(instance, IDS_CAPTION);
  d.RefreshCaption = LoadText(instance, IDS_REFRESH);
  d.FontFace = LoadText(instance, IDS_FONT_FACE);
  d.ListName = LoadText(instance, IDS_LIST_NAME);
  d.ClientSize = {n[0], n[1]};
  d.PanelHeight = n[2];
  // Stored as left, top, width, height, but RECT wants edges: left 10 and width 80 give right 90.
  d.Button = {n[3], n[4], n[3] + n[5], n[4] + n[6]};
  d.FontHeight = n[7];
  if (d.Caption.empty() || d.RefreshCaption.empty() || d.FontFace.empty() || d.ListName.empty()) {
    return std::nullopt;
  }
  return d;
}
