#pragma once

// The program's only window: the main dialog with its five fields, the two
// file choosers behind the "{...}" buttons and the program icon. "Do It !"
// (IDOK) goes to OnOK, "Cancel" and Escape to the framework's OnCancel.

#include "framework.h"

class CTempiroDlg : public CDialog {
public:
    explicit CTempiroDlg(CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBrowseSource();
    void OnBrowseDest();

    HICON m_hIcon;  // owned by the framework

    DECLARE_MESSAGE_MAP()
};
