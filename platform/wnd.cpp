#include "wnd.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <ctime>  // clock_gettime

#include "qt_peer.h"
#include "win_app.h"

namespace tempiro::platform {

namespace {

// A busy program sets its caption once per line, so the time is read on every
// call: the coarse clock costs a few nanoseconds where the precise one costs
// tens, and its few milliseconds of granularity do not matter at this interval.
std::int64_t CoarseMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

WindowPeer::WindowPeer(QWidget* widget) : m_widget(widget) {
    m_pushTimer.setSingleShot(true);
    QObject::connect(&m_pushTimer, &QTimer::timeout, [this] { PushCaption(); });
}

WindowPeer::~WindowPeer() = default;

void WindowPeer::SetCaption(const std::string& text) {
    m_caption = text;
    if (m_captionListener) m_captionListener(m_caption);
    // While a push is already due, the clock is read only on every few calls:
    // a busy loop sets captions every few dozen nanoseconds.
    if (m_pushPending && ++m_callsSinceClock < kCallsPerClockRead) return;
    m_callsSinceClock = 0;
    const std::int64_t sinceLastPush = CoarseMilliseconds() - m_lastPushMs;
    if (m_lastPushMs < 0 || sinceLastPush >= kCaptionIntervalMs) {
        PushCaption();
        // A program that sets captions is usually busy (counting lines): let the
        // window repaint now and then, but keep the user's input for later.
        if (m_widget && m_widget->isVisible()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    } else if (!m_pushPending) {
        m_pushPending = true;
        m_pushTimer.start(static_cast<int>(kCaptionIntervalMs - sinceLastPush));
    }
}

void WindowPeer::PushCaption() {
    m_pushTimer.stop();
    m_pushPending = false;
    m_lastPushMs = CoarseMilliseconds();
    if (m_widget) m_widget->setWindowTitle(ToQString(m_caption));
}

void WindowPeer::AddControl(int id, std::unique_ptr<CWnd> control) {
    m_controls.emplace_back(id, std::move(control));
}

CWnd* WindowPeer::FindControl(int id) const {
    if (id == IDC_STATIC) return nullptr;
    auto found = std::find_if(m_controls.begin(), m_controls.end(),
                              [id](const auto& control) { return control.first == id; });
    return found == m_controls.end() ? nullptr : found->second.get();
}

// The window system has one icon per window in several sizes: the big one gives
// the 32-pixel image, the small one the 16-pixel image.
HICON WindowPeer::SetIcon(WPARAM which, HICON icon) {
    HICON& slot = which == ICON_BIG ? m_bigIcon : m_smallIcon;
    HICON previous = slot;
    slot = icon;
    QIcon combined;
    if (m_bigIcon != nullptr) combined.addPixmap(IconOf(m_bigIcon).pixmap(32, 32));
    if (m_smallIcon != nullptr) combined.addPixmap(IconOf(m_smallIcon).pixmap(16, 16));
    if (m_widget) m_widget->setWindowIcon(combined);
    return previous;
}

namespace {

// The local path of the first URL a drag carries, empty when it is no local file.
QString DroppedLocalPath(const QMimeData& data) {
    const QList<QUrl> urls = data.urls();
    return !urls.isEmpty() && urls.first().isLocalFile() ? urls.first().toLocalFile() : QString();
}

const QString kFileDropFilterName = QStringLiteral("tempiroFileDrop");

// Takes the drags that carry URLs away from a line edit, which would insert
// the URL's text at the drop point.
class FileDropFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const QEvent::Type type = event->type();
        if (edit == nullptr ||
            (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)) {
            return false;
        }
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData() == nullptr || !drop->mimeData()->hasUrls()) return false;
        const QString path = DroppedLocalPath(*drop->mimeData());
        if (path.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        if (type == QEvent::Drop) {
            edit->setText(path);
            edit->setCursorPosition(static_cast<int>(path.size()));
        }
        return true;
    }
};

}  // namespace

QWidget* WidgetOf(const CWnd* wnd) {
    return wnd != nullptr && wnd->GetPeer() != nullptr ? wnd->GetPeer()->widget() : nullptr;
}

int ControlIdOf(const QWidget* widget) {
    const QVariant id = widget->property(kControlIdProperty);
    return id.isValid() ? id.toInt() : IDC_STATIC;
}

QIcon IconOf(HICON icon) { return icon != nullptr ? icon->icon : QIcon(); }

}  // namespace tempiro::platform

using tempiro::platform::FromQString;
using tempiro::platform::ToQString;
using tempiro::platform::WidgetOf;

void CCmdTarget::BeginWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

void CCmdTarget::EndWaitCursor() { QGuiApplication::restoreOverrideCursor(); }

CWnd::CWnd() = default;
CWnd::~CWnd() = default;

void CWnd::AttachPeer(std::unique_ptr<tempiro::platform::WindowPeer> peer) {
    m_peer = std::move(peer);
}

void CWnd::DetachPeer() { m_peer.reset(); }

std::string CWnd::GetWindowText() const {
    QWidget* widget = WidgetOf(this);
    if (widget == nullptr) return {};
    if (widget->isWindow()) return m_peer->caption();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return FromQString(edit->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return FromQString(button->text());
    if (auto* box = qobject_cast<QGroupBox*>(widget)) return FromQString(box->title());
    if (auto* label = qobject_cast<QLabel*>(widget)) return FromQString(label->text());
    return {};
}

void CWnd::SetWindowText(const std::string& text) {
    QWidget* widget = WidgetOf(this);
    if (widget == nullptr) return;
    if (widget->isWindow()) {
        // Called once per line during a run: the caption stays a byte string
        // until it is pushed to the window system.
        m_peer->SetCaption(text);
        return;
    }
    const QString qtext = ToQString(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(qtext);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(qtext);
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(qtext);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(qtext);
    }
}

void CWnd::SetAccessibleName(const std::string& name) {
    if (QWidget* widget = WidgetOf(this)) widget->setAccessibleName(ToQString(name));
}

CWnd* CWnd::GetDlgItem(int id) const {
    return m_peer != nullptr ? m_peer->FindControl(id) : nullptr;
}

std::string CWnd::GetDlgItemText(int id) const {
    const CWnd* control = GetDlgItem(id);
    return control != nullptr ? control->GetWindowText() : std::string();
}

void CWnd::SetDlgItemText(int id, const std::string& text) {
    if (CWnd* control = GetDlgItem(id)) control->SetWindowText(text);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return WindowProc(message, wParam, lParam);
}

void CWnd::DragAcceptFiles(BOOL accept) {
    auto* edit = qobject_cast<QLineEdit*>(WidgetOf(this));
    if (edit == nullptr) return;
    QObject* filter = edit->findChild<QObject*>(tempiro::platform::kFileDropFilterName,
                                                Qt::FindDirectChildrenOnly);
    if (accept && filter == nullptr) {
        filter = new tempiro::platform::FileDropFilter(edit);
        filter->setObjectName(tempiro::platform::kFileDropFilterName);
        edit->installEventFilter(filter);
        edit->setAcceptDrops(true);
    } else if (!accept && filter != nullptr) {
        delete filter;  // also takes it off the edit's filters
    }
}

BOOL CWnd::IsIconic() const {
    QWidget* widget = WidgetOf(this);
    return widget != nullptr && widget->isMinimized() ? TRUE : FALSE;
}

void CWnd::GetClientRect(CRect* rect) const {
    QWidget* widget = WidgetOf(this);
    *rect = widget != nullptr ? CRect{0, 0, widget->width(), widget->height()} : CRect{};
}

namespace {

// EM_SETSEL counts bytes of the locale's encoding; the line edit counts UTF-16
// code units. -1 stands for the end.
int CharacterPosition(const QLineEdit& edit, WPARAM bytePosition) {
    const auto position = static_cast<LPARAM>(bytePosition);
    const std::string bytes = FromQString(edit.text());
    if (position < 0 || static_cast<std::size_t>(position) >= bytes.size()) {
        return static_cast<int>(edit.text().size());
    }
    return static_cast<int>(
        ToQString(std::string_view(bytes).substr(0, static_cast<std::size_t>(position))).size());
}

}  // namespace

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        OnCommand(wParam, lParam);
        return 0;
    }
    LRESULT result = 0;
    if (DispatchMessage(message, wParam, lParam, result)) return result;

    QWidget* widget = WidgetOf(this);
    switch (message) {
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<LRESULT>(OnQueryDragIcon());
        case WM_SETICON:
            if (m_peer == nullptr) return 0;
            return reinterpret_cast<LRESULT>(
                m_peer->SetIcon(wParam, reinterpret_cast<HICON>(lParam)));
        case WM_ICONERASEBKGND:
            if (auto* dc = reinterpret_cast<HDC>(wParam);
                dc != nullptr && dc->painter != nullptr && widget != nullptr) {
                dc->painter->fillRect(widget->rect(), widget->palette().window());
            }
            return 1;
        case EM_SETSEL:
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                const int start = CharacterPosition(*edit, wParam);
                const int end = CharacterPosition(*edit, static_cast<WPARAM>(lParam));
                edit->setSelection(start, end - start);
                if (start == end) edit->setCursorPosition(end);
            }
            return 0;
        case EM_SCROLLCARET:
            // A line edit scrolls its text to the cursor when it paints; paint
            // now so the caret is in view at once.
            if (widget != nullptr) widget->repaint();
            return 0;
        default:
            return 0;
    }
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (OnCmdMsg(id, code)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->OnCmdMsg(id, code) ? TRUE : FALSE;
}

void CWnd::OnPaint() {}

HCURSOR CWnd::OnQueryDragIcon() { return nullptr; }

CPaintDC::CPaintDC(CWnd* wnd) : m_hdc(new tempiro::platform::PaintContext) {
    m_hdc->widget = WidgetOf(wnd);
    if (m_hdc->widget != nullptr) m_hdc->painter = new QPainter(m_hdc->widget);
}

CPaintDC::~CPaintDC() {
    delete m_hdc->painter;
    delete m_hdc;
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon) {
    if (m_hdc->painter == nullptr || icon == nullptr) return FALSE;
    m_hdc->painter->drawPixmap(x, y, tempiro::platform::IconOf(icon).pixmap(32, 32));
    return TRUE;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        default:
            return 0;
    }
}
