#pragma once

// Resources as data: dialog templates, icons, strings and the version record,
// looked up by identifier. The program's resource library defines
// ProgramResources() (a test of the layer defines resources of its own); the
// layer carries its own string set (the standard file error texts) and finds
// everything else there.
//
// The tables hold what an executable's resources hold, and the layer does not
// read all of it: see the comments on `style`, `exStyle` and VersionRecord.

#include <span>
#include <string_view>

#include "win_types.h"

namespace tempiro::platform {

enum class ControlKind { GroupBox, Edit, PushButton, Static };

struct DialogRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

// One control of a template, in tab order. Texts are UTF-8.
struct DialogControl {
    int id = IDC_STATIC;
    ControlKind kind = ControlKind::Static;
    std::string_view text;
    DialogRect rect;  // dialog units
    // Besides WS_CHILD and WS_VISIBLE. The layer reads WS_BORDER, WS_TABSTOP and
    // BS_DEFPUSHBUTTON; the kind says the rest (an edit always scrolls sideways,
    // a static text is always left-aligned), and WS_GROUP is not used.
    DWORD style = 0;
};

struct DialogTemplate {
    int id = 0;
    std::string_view caption;
    DialogRect rect;  // dialog units; the position is left to the window system
    // The layer reads WS_CAPTION and WS_SYSMENU. A dialog is always a modal popup
    // in the template's font with a button of its own on the task bar, so the
    // other bits (WS_POPUP, DS_MODALFRAME, DS_SETFONT, WS_EX_APPWINDOW) are
    // carried as the template has them and not read.
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string_view fontName;
    int fontPoints = 8;
    std::span<const DialogControl> controls;
};

// An icon in its image sizes, each a file in the toolkit's resource system
// (":/..." paths).
struct IconResource {
    int id = 0;
    std::span<const std::string_view> images;
};

struct StringResource {
    UINT id = 0;
    std::string_view text;  // UTF-8
};

// The executable's version record. The layer reads productVersion (the
// application's version, "1, 0, 0, 1" becoming 1.0.0.1); the other fields are
// carried as the record has them and not read.
struct VersionRecord {
    std::string_view fileVersion;             // "1, 0, 0, 1"
    std::string_view productVersion;          // "1, 0, 0, 1"
    WORD language = 0;                        // 0x0407: German
    WORD codePage = 0;                        // 1252
    std::span<const StringResource> strings;  // ids are the VersionString values
};

enum VersionString : UINT {
    VS_COMPANY_NAME = 1,
    VS_FILE_DESCRIPTION,
    VS_FILE_VERSION,
    VS_INTERNAL_NAME,
    VS_LEGAL_COPYRIGHT,
    VS_ORIGINAL_FILENAME,
    VS_PRODUCT_NAME,
    VS_PRODUCT_VERSION,
};

struct ResourceModule {
    std::span<const DialogTemplate> dialogs;
    std::span<const IconResource> icons;
    // Strings the program looks up by identifier (AfxLoadString). The program
    // has none of its own: its messages are in its code, and the standard file
    // error texts are the layer's.
    std::span<const StringResource> strings;
    const VersionRecord* version = nullptr;
};

// Defined by the program's resource library.
const ResourceModule& ProgramResources();

const DialogTemplate* FindDialogTemplate(int id);
const IconResource* FindIconResource(int id);

}  // namespace tempiro::platform
