#pragma once

// The program's only window: the main dialog with its five fields, the two
// file choosers behind the "{...}" buttons and the program icon. "Do It !"
// (IDOK, also Enter) runs the conversion command and keeps the dialog open;
// "Cancel" and Escape go to the framework's OnCancel. During a run the dialog
// is the run's host: the caption counts the lines, the wait cursor shows.

#include <cstdint>

#include "convert_file.h"
#include "framework.h"
#include "progress_caption.h"

class CTempiroDlg : public CDialog, public tempiro::ConvertHost {
public:
    explicit CTempiroDlg(CWnd* parent = nullptr);

    void ShowProgress(std::int32_t lineNumber) override;
    void ShowProgressUpTo(std::int32_t firstLine, std::int32_t lastLine) override;
    void BeginBusy() override;
    void EndBusy() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBrowseSource();
    void OnBrowseDest();

    HICON m_hIcon;  // owned by the framework

private:
    tempiro::ui::ProgressCaption m_progressCaption;

    DECLARE_MESSAGE_MAP()
};
