#pragma once

// The toolkit's side of the layer, for the layer's own sources and for tests
// that look at the real widgets. The program's code never includes this.

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialog_template.h"
#include "wnd.h"

namespace tempiro::platform {

struct Icon {
    int id = 0;
    QIcon icon;
};

struct PaintContext {
    QPainter* painter = nullptr;
    QWidget* widget = nullptr;
};

// What a CWnd is on screen. A dialog's peer also owns the CWnd objects of its
// controls and keeps the caption the program set.
class WindowPeer {
public:
    explicit WindowPeer(QWidget* widget);
    ~WindowPeer();

    QWidget* widget() const { return m_widget; }

    // Caption handling for top-level windows: the held text changes at once, the
    // window system hears of it at most every kCaptionInterval.
    static constexpr int kCaptionIntervalMs = 30;
    const std::string& caption() const { return m_caption; }
    void SetCaption(const std::string& text);
    // Hears every caption the program sets, pushed to the screen or not (for tests).
    void SetCaptionListener(std::function<void(const std::string&)> listener) {
        m_captionListener = std::move(listener);
    }

    void AddControl(int id, std::unique_ptr<CWnd> control);
    CWnd* FindControl(int id) const;

    HICON SetIcon(WPARAM which, HICON icon);

private:
    void PushCaption();

    QPointer<QWidget> m_widget;
    std::string m_caption;
    std::function<void(const std::string&)> m_captionListener;
    static constexpr int kCallsPerClockRead = 4;
    std::int64_t m_lastPushMs = -1;  // on the coarse monotonic clock; -1 before the first
    QTimer m_pushTimer;              // pushes the last caption when no later one comes
    bool m_pushPending = false;      // m_pushTimer runs
    int m_callsSinceClock = 0;
    std::vector<std::pair<int, std::unique_ptr<CWnd>>> m_controls;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
};

// The widget of a window, or nullptr before it is shown.
QWidget* WidgetOf(const CWnd* wnd);
// The control identifier a widget was made for (IDC_STATIC for none).
int ControlIdOf(const QWidget* widget);
const char* const kControlIdProperty = "tempiroControlId";

// Byte strings in the locale's encoding against the toolkit's strings. Bytes
// that are no character of the locale become U+FFFD.
QString ToQString(std::string_view bytes);
std::string FromQString(const QString& text);
// UTF-8 resource text to the locale's encoding.
std::string FromUtf8(std::string_view text);

// The style of every window of the program (the application's style once
// InitApplication has run).
QStyle* LayerStyle();

// The dialog font a template asks for, as the layer resolves it. Its base
// units place the dialog's controls at every scale of the screen.
QFont DialogFont(const DialogTemplate& dialog);
// The font a dialog's text is drawn in on a screen with the given device
// pixel ratio: the template's font where the screen shows it as it is (a
// scalable font, or any font at 1:1); else a scalable sans-serif at the
// largest size whose base units are within the template font's.
QFont DialogTextFont(const QFont& templateFont, qreal devicePixelRatio);
// Dialog base units of a font: the average width of the 52 letters A-Z a-z
// (rounded) and the font height, in pixels.
struct BaseUnits {
    int cx = 0;
    int cy = 0;
};
BaseUnits DialogBaseUnits(const QFont& font);
QRect DialogUnitsToPixels(const DialogRect& rect, BaseUnits units);

QIcon IconOf(HICON icon);

// Everything the layer's start-up does once the toolkit's application exists:
// names from the executable, the code page, the dialog font, the style, and
// the toolkit's settings file kept out of reach. Tests call it after
// creating their own application object.
void InitApplication();

// Where the metric-exact dialog font lives on Debian (package fonts-wine).
inline constexpr const char* kDialogFontFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";
// Whether that font was found and loaded.
bool DialogFontLoaded();

}  // namespace tempiro::platform
