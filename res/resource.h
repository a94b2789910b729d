/*
 * Integer identifiers by which the resource tables and the code name the main dialog, the program
 * icon, and the dialog's edit fields and browse buttons.
 */
#pragma once

// Identifiers of the program's resources.

inline constexpr int IDD_TEMPIRO_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;

inline constexpr int IDC_SOURCE_FILE = 1000;
inline constexpr int IDC_BROWSE_SOURCE = 1001;
inline constexpr int IDC_DEST_FILE = 1002;
inline constexpr int IDC_BROWSE_DEST = 1003;
inline constexpr int IDC_SOURCE_FPS = 1004;
inline constexpr int IDC_DEST_FPS = 1006;  // 1005 is not used
inline constexpr int IDC_FRAME_OFFSET = 1007;
