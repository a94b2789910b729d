#include "file_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QStringList>
#include <QTreeView>

#include "qt_peer.h"
#include "win_app.h"

namespace tempiro::platform {
namespace {

// "Label|patterns|Label|patterns||" to the toolkit's filter list. Each entry keeps
// its label as the text the user sees (the toolkit's own pattern part is hidden)
// and gets its patterns in the toolkit's meaning: "*.*" matches every name,
// also names without a dot, which is "*" here.
QStringList NameFilters(const std::string& filter) {
    QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype at = 0; at + 1 < parts.size(); at += 2) {
        const QString label = parts[at];
        if (label.isEmpty()) break;  // "||" ends the list
        QStringList patterns = parts[at + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        }
        filters << label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

class FileDialogWidget : public QFileDialog {
public:
    FileDialogWidget(QWidget* parent, DWORD flags) : QFileDialog(parent), m_flags(flags) {}

protected:
    // The toolkit's save dialog takes a name in a folder that does not exist.
    void accept() override {
        const QStringList files = selectedFiles();
        if ((m_flags & OFN_PATHMUSTEXIST) != 0 && !files.isEmpty()) {
            const QFileInfo chosen(files.first());
            if (!chosen.isDir() && !chosen.absoluteDir().exists()) {
                QMessageBox::warning(this, windowTitle(),
                                     QStringLiteral("%1\nThe folder does not exist.\n"
                                                    "Please verify the correct path was given.")
                                         .arg(chosen.absolutePath()));
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    DWORD m_flags;
};

// The detail view's columns as wide as their texts ("111 MiB", the date):
// the name takes what is left and is elided when it is longer.
void FitColumns(QFileDialog& dialog) {
    for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

}  // namespace
}  // namespace tempiro::platform

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName,
                         DWORD flags, const char* filter, CWnd* parent)
    : m_open(openFileDialog),
      m_defaultExt(defaultExt != nullptr ? defaultExt : ""),
      m_fileName(fileName != nullptr ? fileName : ""),
      m_flags(flags),
      m_filter(filter != nullptr ? filter : ""),
      m_parent(parent) {}

int CFileDialog::DoModal() {
    using namespace tempiro::platform;
    QWidget* owner = WidgetOf(m_parent);
    if (owner == nullptr && AfxGetApp() != nullptr) owner = WidgetOf(AfxGetApp()->m_pMainWnd);

    FileDialogWidget dialog(owner, m_flags);
    if (owner != nullptr) dialog.setFont(owner->font());
    dialog.setWindowTitle(ToQString(m_title));
    dialog.setAcceptMode(m_open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(m_open && (m_flags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile
                                                                    : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (m_flags & OFN_OVERWRITEPROMPT) == 0);
    if (const QStringList filters = NameFilters(m_filter); !filters.isEmpty()) {
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters(filters);
    }
    QString extension = ToQString(m_defaultExt);
    if (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
    if (!extension.isEmpty()) dialog.setDefaultSuffix(extension);
    if (!m_fileName.empty()) dialog.selectFile(ToQString(m_fileName));
    FitColumns(dialog);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    m_pathName = FromQString(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
    return IDOK;
}
