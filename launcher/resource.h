// Resource and command ids of the welcome launcher, shared by the program and its
// resource script.
#pragma once

#define IDS_APP_TITLE 103
#define IDD_ABOUTBOX 103
#define IDM_ABOUT 104
#define IDM_EXIT 105
#define IDI_STARTBOARD 107
#define IDI_SMALL 108
#define IDC_STARTBOARD 109
#define IDR_MAINFRAME 128
#define IDD_WELCOME 129
#define IDB_MONITOR 904

#define IDC_RUN_STILLSHOW 1000
#define IDC_RUN_LIVESHOW 1001
#define IDC_SAMPLES 1002
#define IDC_DOCUMENTATION 1003
#define IDC_ORDER 1004

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
