/* Ids shared by the resource script (packaging/windows/program.rc.in) and
   the window's code: the program's icon and the controls of both windows.
   Plain #defines only, which the resource compiler reads too. */
#ifndef VESTREL_WIN32_RESOURCE_H
#define VESTREL_WIN32_RESOURCE_H

#define IDI_PROGRAM 1

/* A control the code never asks for by its id */
#define IDC_STATIC (-1)

/* Form1 */
#define IDC_GROUPBOX1 100
#define IDC_CHECKBOX1 101
#define IDC_CHECKBOX3 103
#define IDC_CHECKBOX4 104
#define IDC_CHECKBOX6 106
#define IDC_GROUPBOX2 110
#define IDC_GROUPBOX3 120
#define IDC_LABEL2 121
#define IDC_PROGRESSBAR1 130
#define IDC_BUTTON1 201
#define IDC_BUTTON2 202
#define IDC_BUTTON5 205
#define IDC_BUTTON6 206

/* The about box (its OK button is IDOK) */
#define IDC_ABOUT_PICTURE 300
#define IDC_ABOUT_LABEL3 303

/* The guide's window (its button is IDCANCEL) */
#define IDC_GUIDE_TEXT 400

#endif
