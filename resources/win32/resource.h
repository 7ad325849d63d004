// Ids shared by vantro.rc and the window's code.
#pragma once

#define IDS_CAPTION 100
#define IDS_REFRESH 101
#define IDS_FONT_FACE 102
#define IDS_STYLE_NOT_FOUND 103
#define IDS_LIST_NAME 104

#define IDI_VANTRO 1

#define IDR_FORM_LAYOUT 200
#define IDR_ACCELERATORS 300

#define IDC_PANEL1 1000
#define IDC_B_REFRESH 1001
#define IDC_LISTVIEW1 1002
