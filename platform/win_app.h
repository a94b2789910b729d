#pragma once

// The application object and the calls that belong to the program as a whole:
// start-up, message boxes, the layer's own strings, icons and the code page.
//
// Start-up: the program defines exactly one global object of a class derived
// from CWinApp. The layer's main sets the locale from the environment, creates
// the toolkit's application, derives the application name (the executable's
// file name without extension) and the help file (for PREFIX/bin/NAME the HTML
// document PREFIX/share/doc/NAME/NAME.html), calls InitInstance and ends the
// program when it returns FALSE. It never runs a message loop of its own.

#include <string>

#include "code_page.h"
#include "wnd.h"

class CWinApp : public CCmdTarget {
public:
    // Registers this object as the application; there is exactly one.
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    // The program's exit code.
    virtual int ExitInstance();

    // Kept because InitInstance asks for it; nothing to do, the toolkit's
    // controls always have that look.
    void Enable3dControlsStatic() {}

    HICON LoadIcon(UINT id) const;

    // ID_HELP: opens the help file in the desktop's web browser when it exists,
    // else says in a message box that it is missing.
    void OnHelp();

    CWnd* m_pMainWnd = nullptr;
    std::string m_strAppName;       // the caption of every message box
    std::string m_strHelpFilePath;  // named after the executable, see above

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();

// Shows a modal message box owned by the main window, captioned with the
// application name: MB_OK or MB_YESNO, the exclamation icon unless MB_ICONSTOP is
// given. "\n" breaks lines. The box has the owner's font and no icons on its
// buttons. Returns IDOK, IDYES or IDNO (Escape answers No).
int AfxMessageBox(const std::string& text, UINT type = MB_OK);

// The layer's own strings (German, like the rest of its resource set).
inline constexpr UINT AFX_IDP_FILE_GENERIC = 0xF120;   // %1: the file
inline constexpr UINT AFX_IDP_FILE_DISKFULL = 0xF128;  // %1: the file
inline constexpr UINT AFX_IDP_HELP_MISSING = 0xF180;   // %1: the help file
inline constexpr UINT AFX_IDP_FAILED_MEMORY_ALLOC = 0xF10A;

// A string of the layer's or the program's resources in the locale's encoding;
// empty when there is none.
std::string AfxLoadString(UINT id);
// The string with every "%1" replaced by `argument`.
std::string AfxFormatString1(UINT id, const std::string& argument);

// The code page of the locale the program started in; single-byte when the
// locale names an unknown character set.
tempiro::CodePage AfxGetCodePage();

// The layer's start-up (main calls it). Returns the program's exit code.
int AfxWinMain(int argc, char** argv);
