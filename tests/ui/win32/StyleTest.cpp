// The style: the description linked into the exe, its parsing, the one box
// when it is missing, and the colours the window really paints with it.
#include <fstream>
#include <sstream>

#include "FormFixture.h"
#include "resource.h"

namespace {

// Read in binary, so that line ends stay as they are on disk and the bytes can be compared with
// the resource. A file that cannot be opened gives an empty string, which is why the callers
// assert that the text is not empty before using it.
std::string StyleFile() {
  std::ifstream in(VANTRO_STYLE_FILE, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(StyleResource, IsTheSharedDescriptionByteForByte) {
  const std::string file = StyleFile();
  ASSERT_FALSE(file.empty());
  const auto bytes = ResourceBytes(GetModuleHandleW(nullptr), L"RUBYGRAPHITE", L"VCLSTYLE");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, file);
}

TEST(StyleResource, GivesTheColoursOfTheDescription) {
  const auto style = LoadStyle(GetModuleHandleW(nullptr), L"RUBYGRAPHITE");
  ASSERT_TRUE(style.has_value());
  // A COLORREF holds red in its lowest byte, so RGB(0x2E, 0x30, 0x35) is 0x0035302E. Reading the
  // six hex digits as one number would swap red and blue, and these comparisons would fail.
  EXPECT_EQ(style->PanelBackground, RGB(0x2E, 0x30, 0x35));
  EXPECT_EQ(style->ButtonBorder, RGB(0x9B, 0x23, 0x35));
  EXPECT_EQ(style->ListBackground, RGB(0x1F, 0x20, 0x24));
  EXPECT_EQ(style->HeaderText, RGB(0xF2, 0xEF, 0xEC));
  EXPECT_EQ(style->ButtonRadius, 4);
}

// One change to the real description and whether the whole of it still parses. An empty `replace`
// leaves the text as it is.
struct ParseCase {
  const char* what;
  const char* replace;  // a line of the real description ...
  const char* with;     // ... replaced by this
  bool parses;
};
// A single bad or absent value rejects the whole description, while lines the parser does not know
// are passed over. The colour without # has a seventh character, so it is as long as a valid one
// and only the missing sign tells them apart. 64 and 65 are the two sides of the metric's cap.
const ParseCase kParseCases[] = {
    {"unchanged", "", "", true},
    {"missing colour", "list.text = #E6E4E1", "", false},
    {"letter that is not hex", "list.text = #E6E4E1", "list.text = #E6E4EG", false},
    {"short colour", "list.text = #E6E4E1", "list.text = #E6E", false},
    {"colour without #", "list.text = #E6E4E1", "list.text = E6E4E1A", false},
    {"metric that is not a number", "button.radius = 4", "button.radius = four", false},
    {"negative metric", "button.radius = 4", "button.radius = -4", false},
    {"extra spaces", "list.text = #E6E4E1", "   list.text   =   #E6E4E1   ", true},
    {"commented out", "list.text = #E6E4E1", "# list.text = #E6E4E1", false},
    {"unknown keys are ignored", "name = Ruby Graphite", "name = Ruby Graphite\nfuture.key = 3",
     true},
    {"a line without '=' is skipped", "name = Ruby Graphite", "name = Ruby Graphite\njust words",
     true},
    {"metric above the cap", "button.radius = 4", "button.radius = 65", false},
    {"metric at the cap", "button.radius = 4", "button.radius = 64", true},
};

TEST(ParseStyle, TableOfDescriptions) {
  const std::string original = StyleFile();
  ASSERT_FALSE(original.empty());
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.what);
    std::string text = original;
    if (*c.replace != '\0') {
      const std::size_t at = text.find(c.replace);
      // A case whose line is not in the description stops the test here; otherwise it would parse
      // unchanged text and prove nothing.
      ASSERT_NE(at, std::string::npos);
      // Only the matched characters go and the rest of the line stays. For the missing colour, the
      // 19 characters of "list.text = #E6E4E1" are cut and an empty line is left.
      text.replace(at, std::string(c.replace).size(), c.with);
    }
    EXPECT_EQ(ParseStyle(text).has_value(), c.parses);
  }
}

// The callback is a plain function and has nowhere else to keep its count. The counter outlives a
// test, so it is set to 0 before each call whose boxes are counted.
int notFoundCalls = 0;
void CountNotFound(HINSTANCE) { ++notFoundCalls; }
// Fixed answers in place of the system query, so the outcome does not depend on the setting of the
// machine running the tests.
bool HighContrastOn() { return true; }
bool HighContrastOff() { return false; }

TEST(SelectStyle, AMissingStyleReportsOnceAndGivesTheStandardLook) {
  notFoundCalls = 0;
  EXPECT_FALSE(
      SelectStyle(GetModuleHandleW(nullptr), L"NOSUCHSTYLE", &CountNotFound, &HighContrastOff)
          .has_value());
  EXPECT_EQ(notFoundCalls, 1);
  notFoundCalls = 0;
  EXPECT_TRUE(
      SelectStyle(GetModuleHandleW(nullptr), L"RUBYGRAPHITE", &CountNotFound, &HighContrastOff)
          .has_value());
  EXPECT_EQ(notFoundCalls, 0);
}

TEST(SelectStyle, HighContrastKeepsTheSystemColoursWithoutTheBox) {
  struct Case {
    const char* what;
    const wchar_t* name;
    HighContrastFn highContrast;
    bool styled;
    int boxes;
  };
  // High contrast decides first: with it on, even a name that does not exist brings no box. Only
  // the last row, with high contrast off and no style found, reports once.
  const Case cases[] = {
      {"high contrast on", L"RUBYGRAPHITE", &HighContrastOn, false, 0},
      {"high contrast on, no style", L"NOSUCHSTYLE", &HighContrastOn, false, 0},
      {"high contrast off", L"RUBYGRAPHITE", &HighContrastOff, true, 0},
      {"high contrast off, no style", L"NOSUCHSTYLE", &HighContrastOff, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    notFoundCalls = 0;
    EXPECT_EQ(
        SelectStyle(GetModuleHandleW(nullptr), c.name, &CountNotFound, c.highContrast).has_value(),
        c.styled);
    EXPECT_EQ(notFoundCalls, c.boxes);
  }
}

TEST(SelectStyle, TheSystemQueryReadsTheHighContrastSetting) {
  HIGHCONTRASTW contrast{};
  // The system call checks this size and fails when it is not set.
  contrast.cbSize = sizeof(contrast);
  if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) == 0) {
    GTEST_SKIP() << "the system does not answer SPI_GETHIGHCONTRAST";
  }
  EXPECT_EQ(SystemHighContrast(), (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0);
}

TEST(SelectStyle, TheBoxNamesTheStyle) {
  const std::wstring text = LoadText(GetModuleHandleW(nullptr), IDS_STYLE_NOT_FOUND);
  EXPECT_NE(text.find(L"Ruby Graphite"), std::wstring::npos);
}

// A pixel as the screen shows it, after the window has painted.
COLORREF PixelOf(HWND hwnd, int x, int y) {
  // The DC covers the client area, so x and y count from its top left corner. A point that is
  // clipped gives CLR_INVALID instead of a colour, so the window has to be on the screen first.
  const HDC dc = GetDC(hwnd);
  const COLORREF pixel = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return pixel;
}

// The window is shown before it is redrawn, as a hidden one paints nothing. RDW_ALLCHILDREN takes
// in the panel, button and list, and RDW_UPDATENOW has them painted before the call returns, so
// PixelOf can follow directly.
void ShowAndPaint(TForm1& form) {
  ShowWindow(form.Handle(), SW_SHOWNORMAL);
  RedrawWindow(form.Handle(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump(form);
}

TEST_F(FormTest, TheStyledWindowPaintsWithTheStylesColours) {
  const auto style = LoadStyle(GetModuleHandleW(nullptr), L"RUBYGRAPHITE");
  ASSERT_TRUE(style.has_value());
  ASSERT_TRUE(form_->Styled());
  EXPECT_NE(GetWindowLongPtrW(form_->B_Refresh.Handle(), GWL_STYLE) & BS_OWNERDRAW, 0);
  EXPECT_EQ(SendMessageW(form_->ListView1.Handle(), LVM_GETBKCOLOR, 0, 0),
            static_cast<LRESULT>(style->ListBackground));
  ShowAndPaint(*form_);
  // Right of the button, inside the panel; inside the button; in the header
  // right of the last column.
  EXPECT_EQ(PixelOf(form_->Panel1.Handle(), form_->Scale(400), form_->Scale(30)),
            style->PanelBackground);
  EXPECT_EQ(PixelOf(form_->B_Refresh.Handle(), form_->Scale(20), form_->Scale(8)),
            style->ButtonBackground);
  // The mouse over the button lights it; leaving puts the colour back.
  RECT button{};
  GetWindowRect(form_->B_Refresh.Handle(), &button);
  // The pointer takes screen coordinates and the message client ones; both name the point 5 pixels
  // inside the button's corner.
  SetCursorPos(button.left + 5, button.top + 5);
  SendMessageW(form_->B_Refresh.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  // Paints what the message invalidated at once, since no message loop runs before the pixel is
  // read.
  UpdateWindow(form_->B_Refresh.Handle());
  EXPECT_EQ(PixelOf(form_->B_Refresh.Handle(), form_->Scale(20), form_->Scale(8)),
            style->ButtonBackgroundHover);
  SendMessageW(form_->B_Refresh.Handle(), WM_MOUSELEAVE, 0, 0);
  UpdateWindow(form_->B_Refresh.Handle());
  EXPECT_EQ(PixelOf(form_->B_Refresh.Handle(), form_->Scale(20), form_->Scale(8)),
            style->ButtonBackground);

  // The columns end at 1010 pixels (96 dpi); a window just wider shows the
  // header's own part on the screen, which clips what is off it.
  SetWindowPos(form_->Handle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ResizeClient(1060, 562);
  RedrawWindow(form_->Handle(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Pump(*form_);
  // At 96 dpi, x = 1030 is 20 pixels past the last column's end at 1010 and still inside the width
  // of 1060.
  EXPECT_EQ(PixelOf(form_->ListView1.Header(), form_->Scale(1030), form_->Scale(5)),
            style->HeaderBackground);
}

// AddRow gives the text of column 0, so the other columns are filled from 1. Three rows give the
// middle one a neighbour on both sides and leave empty list below.
void ThreeRows(ConnectionList& list) {
  list.Clear();
  for (const char16_t* caption : {u"TCP", u"UDP", u"TCP"}) {
    list.AddRow(caption);
    for (std::size_t column = 1; column < kColumnCount; ++column) list.AppendSubText(u"x");
  }
}

// The grid in the style's muted colour, along the rows only: the empty area
// below the last row is the list's background, with no line down it.
TEST_F(FormTest, TheStyledGridIsMutedAndStopsAtTheLastRow) {
  const auto style = LoadStyle(GetModuleHandleW(nullptr), L"RUBYGRAPHITE");
  ASSERT_TRUE(style.has_value());
  form_->FillList(&ThreeRows);
  ShowAndPaint(*form_);
  const ListView& list = form_->ListView1;
  RECT row{};
  // LVM_GETITEMRECT reads the wanted part from `left` and then overwrites the whole rectangle, so
  // this must be set before the message.
  row.left = LVIR_BOUNDS;
  ASSERT_NE(SendMessageW(list.Handle(), LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)), 0);
  // The last pixel of the first column: one starting at 0 and 100 wide ends at 99.
  const int firstColumnEnd = row.left + list.ColumnWidth(0) - 1;
  const int middle = (row.top + row.bottom) / 2;
  // Between two rows, and between two columns of a row.
  EXPECT_EQ(PixelOf(list.Handle(), row.left + form_->Scale(20), row.bottom - 1), style->ListGrid);
  EXPECT_EQ(PixelOf(list.Handle(), firstColumnEnd, middle), style->ListGrid);
  // Below the last row, where a column's line would have gone on.
  const int below = row.bottom + 3 * (row.bottom - row.top);
  // `below` is three row heights under row 1. With rows 20 high, row 2 ends 20 pixels below row 1
  // and the probe is at 60, so 40 past the last row.
  EXPECT_EQ(PixelOf(list.Handle(), firstColumnEnd, below), style->ListBackground);
  EXPECT_EQ(PixelOf(list.Handle(), row.left + form_->Scale(20), below), style->ListBackground);
}

TEST(StandardLook, WithoutTheStyleTheSystemDraws) {
  // Declared before the form, so it is destroyed after it.
  const TWinsock winsock;
  const auto form = TForm1::Create(GetModuleHandleW(nullptr), std::nullopt);
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->Styled());
  // BS_PUSHBUTTON is 0 and cannot be tested as a bit; the mask leaves the button's type to
  // compare.
  EXPECT_EQ(GetWindowLongPtrW(form->B_Refresh.Handle(), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  EXPECT_EQ(SendMessageW(form->ListView1.Handle(), LVM_GETBKCOLOR, 0, 0),
            static_cast<LRESULT>(GetSysColor(COLOR_WINDOW)));
  // The system's grid lines.
  EXPECT_NE(form->ListView1.ExtendedStyle() & LVS_EX_GRIDLINES, 0u);
  ShowAndPaint(*form);
  EXPECT_EQ(PixelOf(form->Panel1.Handle(), form->Scale(400), form->Scale(30)),
            GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(form->B_Refresh.Text(), L"情報更新(&R)");
}

}  // namespace
