// Program start: common controls 6, the "Ruby Graphite" style (or one box
// and the standard look), the window filled before it shows, the loop.
#include <windows.h>
// The common controls need the types of windows.h first.
#include <commctrl.h>

#include "ui/win32/Form1.h"
#include "ui/win32/Style.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  std::optional<Style> style = SelectStyle(instance, L"RUBYGRAPHITE", &ShowStyleNotFound);
  const std::unique_ptr<TForm1> Form1 = TForm1::Create(instance, style);
  if (!Form1) return 1;
  ShowWindow(Form1->Handle(), showCommand);
  UpdateWindow(Form1->Handle());

  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (Form1->TranslateKeys(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
