// Resource identifiers of the dialog application, shared by the resource
// script (compiled by windres, which reads only the #defines) and the C++ code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDS_CREDIT 102
#define IDD_LOOPDECK_DIALOG 102
#define IDD_MACRO_PROPERTIES 103
#define IDR_MAINFRAME 128

#define IDC_SETUP_KEY 1001
#define IDC_PICK_SETUP 1002
#define IDC_SAVE 1003
#define IDC_SAVE_AS 1041
#define IDC_LOAD 1004
#define IDC_CLEAN_KEY 1005
#define IDC_PICK_CLEAN 1007
#define IDC_CLEAN 1008
#define IDC_CREDIT 1009
#define IDC_VERSION 1010
#define IDC_SETUP_NAME 1011
#define IDC_CLEAN_NAME 1012
#define IDC_WORKSHEET 1013
#define IDC_NOTE 1014
#define IDC_MACRO_LIST 1015
#define IDC_PLAY_ONCE 1016
#define IDC_RENAME 1017
#define IDC_DELETE 1018
#define IDC_PROPERTIES 1019
#define IDC_STATUS 1020
#define IDC_MACRO_TRIGGER 1021
#define IDC_MACRO_NAME 1022
#define IDC_REPEAT 1023
#define IDC_REPEAT_SPIN 1024
#define IDC_SPEED 1025
#define IDC_SPEED_SPIN 1026
// The main dialog's switches.
#define IDC_HOTKEYS_ON 1050
#define IDC_RECORD_MOVES 1051
#define IDC_WHILE_HELD 1052
// The notification area: the icons of the modes besides Idle (whose icon is
// IDR_MAINFRAME) and the setting that minimizes into it.
#define IDI_TRAY_RECORDING 130
#define IDI_TRAY_PLAYING 131
#define IDI_TRAY_OFF 132
#define IDC_MINIMIZE_TO_TRAY 1060

// The system-menu command of the About item: its low four bits are free for
// the system's own use and it lies below the system commands (0xF000 up).
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
