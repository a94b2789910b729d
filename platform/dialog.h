#pragma once

// Modal dialogs built from a dialog template: the dialog manager makes the
// controls the template lists, in its tab order, sized in dialog units of the
// template's font. Enter activates the default button (IDOK goes to OnOK),
// Escape and the close box send IDCANCEL (OnCancel); the base OnOK and OnCancel
// end the dialog with IDOK and IDCANCEL. F1 sends ID_HELP.

#include "wnd.h"

// Field exchange between controls and members. The program binds no fields:
// the type exists so that DoDataExchange keeps its usual shape and place
// (OnInitDialog and OnOK call it through UpdateData); nothing reads the flag.
class CDataExchange {
public:
    explicit CDataExchange(BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate) {}
    BOOL m_bSaveAndValidate;
};

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Builds the dialog, calls OnInitDialog, runs it modally and returns the code
    // given to EndDialog (-1 when the template does not exist).
    virtual int DoModal();
    void EndDialog(int result);

    // FALSE: copy controls to members; TRUE: members from controls.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

protected:
    virtual void DoDataExchange(CDataExchange* dx);

    DECLARE_MESSAGE_MAP()

private:
    UINT m_templateId;
    CWnd* m_parent;
};
