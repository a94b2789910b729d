// The program's resources: the main dialog's template, the program icon and the
// version record. Texts are UTF-8; the layer hands them out in the locale's
// encoding.

#include <string_view>

#include "dialog_template.h"
#include "resource.h"

namespace tempiro::platform {
namespace {

constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

// Tab order is the order of this table.
constexpr DialogControl kTempiroControls[] = {
    {IDC_STATIC, ControlKind::GroupBox, "Sourcefile", {7, 6, 148, 30}, BS_GROUPBOX},
    {IDC_SOURCE_FILE, ControlKind::Edit, "", {11, 17, 115, 12}, kEdit},
    {IDC_BROWSE_SOURCE, ControlKind::PushButton, "{...}", {130, 17, 21, 12}, WS_TABSTOP},
    {IDC_STATIC, ControlKind::GroupBox, "Destinationfile", {7, 41, 148, 30}, BS_GROUPBOX},
    {IDC_DEST_FILE, ControlKind::Edit, "", {11, 52, 115, 12}, kEdit},
    {IDC_BROWSE_DEST, ControlKind::PushButton, "{...}", {130, 52, 21, 12}, WS_TABSTOP},
    {IDC_STATIC, ControlKind::GroupBox, "Source FPS", {7, 75, 70, 30}, BS_GROUPBOX},
    {IDC_SOURCE_FPS, ControlKind::Edit, "", {11, 86, 61, 12}, kEdit},
    // One unit higher than the "Source FPS" box.
    {IDC_STATIC, ControlKind::GroupBox, "Destination FPS", {85, 74, 70, 30}, BS_GROUPBOX},
    {IDC_DEST_FPS, ControlKind::Edit, "", {90, 86, 61, 12}, kEdit},
    {IDC_STATIC, ControlKind::GroupBox, "Frame Offset", {7, 109, 148, 30}, BS_GROUPBOX},
    {IDC_FRAME_OFFSET, ControlKind::Edit, "", {11, 120, 137, 12}, kEdit},
    {IDOK, ControlKind::PushButton, "Do It !", {7, 156, 50, 14}, WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, ControlKind::PushButton, "Cancel", {105, 156, 50, 14}, WS_TABSTOP},
    {IDC_STATIC, ControlKind::Static, "ti@example.org", {101, 142, 54, 9}, WS_GROUP | SS_LEFT},
};

constexpr DialogTemplate kDialogs[] = {
    {IDD_TEMPIRO_DIALOG,
     "Tempiro 0.99 by Oskel",
     {0, 0, 162, 177},
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
     WS_EX_APPWINDOW,
     "MS Sans Serif",
     8,
     kTempiroControls},
};

// 32 x 32 and 16 x 16 in 16 colours, drawn by res/make_icon.py.
constexpr std::string_view kMainFrameImages[] = {":/tempiro/tempiro-32.xpm",
                                                 ":/tempiro/tempiro-16.xpm"};
constexpr IconResource kIcons[] = {{IDR_MAINFRAME, kMainFrameImages}};

constexpr StringResource kVersionStrings[] = {
    {VS_COMPANY_NAME, "Tempiro project"},
    {VS_FILE_DESCRIPTION, "Tempiro: Untertiteldateien auf eine andere Bildrate umrechnen"},
    {VS_FILE_VERSION, "1, 0, 0, 1"},
    {VS_INTERNAL_NAME, "Tempiro"},
    {VS_LEGAL_COPYRIGHT, "Copyright (C) Tempiro project"},
    {VS_ORIGINAL_FILENAME, "tempiro"},
    {VS_PRODUCT_NAME, "Tempiro"},
    {VS_PRODUCT_VERSION, "1, 0, 0, 1"},
};

// German (0x0407), Windows Latin-1 (1252).
constexpr VersionRecord kVersion = {"1, 0, 0, 1", "1, 0, 0, 1", 0x0407, 1252, kVersionStrings};

constexpr ResourceModule kModule = {kDialogs, kIcons, {}, &kVersion};

}  // namespace

const ResourceModule& ProgramResources() { return kModule; }

}  // namespace tempiro::platform
