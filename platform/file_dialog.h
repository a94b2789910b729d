#pragma once

// The desktop's open and save dialogs. Filters use the classic syntax
// "Label|pattern;pattern|Label|pattern||", where "*.*" means every file, also
// names without a dot. A non-empty default extension is added to a typed name
// that has none. OFN_FILEMUSTEXIST refuses names of missing files,
// OFN_PATHMUSTEXIST names in missing folders, OFN_OVERWRITEPROMPT asks before an
// existing file is chosen for saving; OFN_EXPLORER is the only look there is.
// The dialog has its owner's font and the program's style, and remembers
// nothing from one time to the next (no folder history, no last folder).

#include <string>

#include "wnd.h"

class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr,
                const char* fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* filter = nullptr,
                CWnd* parent = nullptr);

    void SetTitle(const std::string& title) { m_title = title; }

    // IDOK when a file was chosen, else IDCANCEL.
    int DoModal();
    // The full path of the chosen file.
    std::string GetPathName() const { return m_pathName; }

private:
    BOOL m_open;
    std::string m_defaultExt;
    std::string m_fileName;
    DWORD m_flags;
    std::string m_filter;
    CWnd* m_parent;
    std::string m_title;
    std::string m_pathName;
};
