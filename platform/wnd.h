#pragma once

// The window side of the layer: command targets with message maps, and windows
// (the dialog and its controls) seen through identifiers and byte strings. Text
// crosses this boundary in the locale's encoding; the toolkit's own string and
// widget types never reach the program's code.

#include <memory>
#include <string>

#include "message_map.h"
#include "win_types.h"

namespace tempiro::platform {
class WindowPeer;
}

// Anything that can receive commands through a message map.
class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    // Calls the handler of a command or control notification found along this
    // object's map chain; FALSE when no class in the chain handles it.
    virtual BOOL OnCmdMsg(UINT id, UINT code);

    // The application's wait cursor; calls must be paired.
    void BeginWaitCursor();
    void EndWaitCursor();

protected:
    static const tempiro::platform::MessageMap* GetThisMessageMap();
    virtual const tempiro::platform::MessageMap* GetMessageMap() const;

    // Calls the handler of a window message found along the map chain.
    BOOL DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
};

// A window: the dialog itself, or one of its controls. Control objects are made
// and owned by their dialog; GetDlgItem hands out the same object every time.
class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;

    // The caption of a window, the text of a control. SetWindowText on the dialog
    // keeps the text as the window's caption at once (GetWindowText returns it);
    // the window system is told at most every 30 ms, the last text always last,
    // and each time the window gets to repaint (user input waits).
    std::string GetWindowText() const;
    void SetWindowText(const std::string& text);

    // The name a screen reader gives a control whose text says too little
    // (a button that shows "{...}"); what the control shows stays as it is.
    // An edit field inside a group box is already named after the box.
    void SetAccessibleName(const std::string& name);

    CWnd* GetDlgItem(int id) const;
    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const std::string& text);

    // Handled here: WM_SETICON, WM_ICONERASEBKGND, WM_COMMAND, and for edit
    // controls EM_SETSEL (byte positions) and EM_SCROLLCARET; any other message
    // goes to the map chain (WM_PAINT, WM_QUERYDRAGICON) and else does nothing.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // For an edit control: whether a file dragged from the file manager can be
    // dropped on it. A dropped local file's full path becomes the whole text,
    // the caret after its last character, as a file chooser fills a field;
    // a dropped URL that is no local file is refused. Dragged plain text still
    // goes in the usual way.
    void DragAcceptFiles(BOOL accept = TRUE);

    BOOL IsIconic() const;
    void GetClientRect(CRect* rect) const;

    // The toolkit's side of this window, nullptr while it is not on screen. For
    // the layer's own use.
    tempiro::platform::WindowPeer* GetPeer() const { return m_peer.get(); }
    void AttachPeer(std::unique_ptr<tempiro::platform::WindowPeer> peer);
    void DetachPeer();

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // A command from a control or the keyboard: this window's map chain first,
    // then the application's (which is where ID_HELP lives).
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    // Default painting: the toolkit draws the background and the controls.
    void OnPaint();
    HCURSOR OnQueryDragIcon();

private:
    std::unique_ptr<tempiro::platform::WindowPeer> m_peer;
};

// Painting inside WM_PAINT: valid only while the handler runs.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* wnd);
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    ~CPaintDC();

    HDC GetSafeHdc() const { return m_hdc; }
    BOOL DrawIcon(int x, int y, HICON icon);

private:
    HDC m_hdc;
};

int GetSystemMetrics(int index);
