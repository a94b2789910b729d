#include "tempiro_dlg.h"

#include "convert_command.h"
#include "resource.h"

namespace {

constexpr const char* kFilter = "All files (*.*)|*.*||";

// Puts a chosen path into a field with the caret after its last character,
// scrolled into view, so the file name end of a long path shows.
void FillPathField(CWnd& dialog, int fieldId, const std::string& path) {
    dialog.SetDlgItemText(fieldId, path);
    CWnd* field = dialog.GetDlgItem(fieldId);
    const auto end = static_cast<LPARAM>(path.size());
    field->SendMessage(EM_SETSEL, static_cast<WPARAM>(end), end);
    field->SendMessage(EM_SCROLLCARET);
}

}  // namespace

CTempiroDlg::CTempiroDlg(CWnd* parent)
    : CDialog(IDD_TEMPIRO_DIALOG, parent), m_hIcon(AfxGetApp()->LoadIcon(IDR_MAINFRAME)) {}

void CTempiroDlg::DoDataExchange(CDataExchange* dx) { CDialog::DoDataExchange(dx); }

BEGIN_MESSAGE_MAP(CTempiroDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_BROWSE_SOURCE, &CTempiroDlg::OnBrowseSource)
    ON_BN_CLICKED(IDC_BROWSE_DEST, &CTempiroDlg::OnBrowseDest)
END_MESSAGE_MAP()

BOOL CTempiroDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    SetDlgItemText(IDC_SOURCE_FPS, "29.97");
    SetDlgItemText(IDC_DEST_FPS, "23.976");
    // A file dropped from the file manager fills a path field like a chooser.
    GetDlgItem(IDC_SOURCE_FILE)->DragAcceptFiles();
    GetDlgItem(IDC_DEST_FILE)->DragAcceptFiles();
    // What a screen reader says for the two "{...}" buttons.
    GetDlgItem(IDC_BROWSE_SOURCE)->SetAccessibleName("Browse for the source file");
    GetDlgItem(IDC_BROWSE_DEST)->SetAccessibleName("Browse for the destination file");
    return TRUE;  // the focus goes to the first tab stop, the source path
}

void CTempiroDlg::OnOK() { tempiro::ui::RunConvertCommand(*this, *this); }

void CTempiroDlg::ShowProgress(std::int32_t lineNumber) {
    SetWindowText(m_progressCaption.For(lineNumber));
}

// A block of lines at once: only its last number can show.
void CTempiroDlg::ShowProgressUpTo(std::int32_t, std::int32_t lastLine) {
    SetWindowText(m_progressCaption.For(lastLine));
}

void CTempiroDlg::BeginBusy() { BeginWaitCursor(); }

void CTempiroDlg::EndBusy() { EndWaitCursor(); }

// Minimised, the dialog draws its icon in the middle of itself.
void CTempiroDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    CRect rect;
    GetClientRect(&rect);
    const int x = (rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CTempiroDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CTempiroDlg::OnBrowseSource() {
    CFileDialog dialog(TRUE, "", nullptr, OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                       kFilter, this);
    dialog.SetTitle("Select source subtitle-file");
    if (dialog.DoModal() != IDOK) return;
    FillPathField(*this, IDC_SOURCE_FILE, dialog.GetPathName());
}

void CTempiroDlg::OnBrowseDest() {
    CFileDialog dialog(FALSE, "", "NewSubTitle.txt",
                       OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT, kFilter, this);
    dialog.SetTitle("Select destination subtitle-file");
    if (dialog.DoModal() != IDOK) return;
    FillPathField(*this, IDC_DEST_FILE, dialog.GetPathName());
}
