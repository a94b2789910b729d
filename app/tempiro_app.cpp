#include "tempiro_app.h"

#include "tempiro_dlg.h"

BEGIN_MESSAGE_MAP(CTempiroApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CTempiroApp::InitInstance() {
    Enable3dControlsStatic();
    CTempiroDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;  // the dialog is gone with this function
    // FALSE ends the program instead of starting the framework's message loop.
    return FALSE;
}
