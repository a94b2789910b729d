// The dialog manager: real widgets from a dialog template, placed in dialog
// units of the template's font, and the modal run.

#include "dialog.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <utility>
#include <vector>

#include "qt_peer.h"
#include "window_placement.h"

namespace tempiro::platform {
namespace {

// Integer a * b / c rounded to the nearest, the way dialog units have always
// been turned into pixels.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

// The look of every window of the program. Group box titles sit on the frame
// line in this style, which is where the template's rectangles expect them.
// Push buttons show their text only: desktop themes would add icons to the
// buttons of message boxes and file dialogs.
class LayerStyleImpl : public QProxyStyle {
public:
    explicit LayerStyleImpl(QStyle* base) : QProxyStyle(base) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Alt with a key that types a character is a mnemonic or nothing: the dialog's
// controls have no mnemonics, so such a key must not reach the edit fields,
// which would type the character. Mnemonics (shortcuts) are matched before
// the key press is delivered, so they still work.
class AltKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool alt = (modifiers & Qt::AltModifier) != 0 &&
                         (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) == 0;
        if (!alt || key->text().isEmpty() || !key->text().at(0).isPrint()) return false;
        QApplication::beep();
        return true;
    }
};

class DialogWidget : public QDialog {
public:
    DialogWidget(CDialog& owner, QWidget* parent, const DialogTemplate& dialog)
        : QDialog(parent, WindowFlags(dialog)), m_owner(owner) {}

    // A dialog frame: a caption with WS_CAPTION, the system menu and the close
    // box with WS_SYSMENU, never a minimise or maximise box.
    static Qt::WindowFlags WindowFlags(const DialogTemplate& dialog) {
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
        if ((dialog.style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
        if ((dialog.style & WS_SYSMENU) != 0)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        return flags;
    }

    // Escape and the close box come here; the program decides through IDCANCEL.
    void reject() override { SendCommand(IDCANCEL); }
    void accept() override { SendCommand(IDOK); }

    void SendCommand(int id) {
        m_owner.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
            SendCommand(static_cast<int>(ID_HELP));
            return;
        }
        QDialog::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override { m_owner.SendMessage(WM_PAINT); }

private:
    CDialog& m_owner;
};

QWidget* MakeControl(const DialogControl& control, DialogWidget& dialog) {
    const QString text =
        QString::fromUtf8(control.text.data(), static_cast<qsizetype>(control.text.size()));
    QWidget* widget = nullptr;
    switch (control.kind) {
        case ControlKind::GroupBox:
            widget = new QGroupBox(text, &dialog);
            break;
        case ControlKind::Edit: {
            // A line edit always scrolls sideways (ES_AUTOHSCROLL) and keeps the
            // toolkit's default length limit; no validator, any text goes in.
            auto* edit = new QLineEdit(text, &dialog);
            edit->setFrame((control.style & WS_BORDER) != 0);
            edit->installEventFilter(new AltKeyFilter(edit));
            widget = edit;
            break;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, &dialog);
            button->setDefault((control.style & BS_DEFPUSHBUTTON) != 0);
            const int id = control.id;
            QObject::connect(button, &QPushButton::clicked, &dialog,
                             [&dialog, id] { dialog.SendCommand(id); });
            widget = button;
            break;
        }
        case ControlKind::Static: {
            auto* label = new QLabel(text, &dialog);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            widget = label;
            break;
        }
    }
    widget->setProperty(kControlIdProperty, control.id);
    if (control.kind == ControlKind::GroupBox || control.kind == ControlKind::Static) {
        widget->setFocusPolicy(Qt::NoFocus);
    } else {
        widget->setFocusPolicy((control.style & WS_TABSTOP) != 0 ? Qt::StrongFocus
                                                                 : Qt::ClickFocus);
    }
    if (QStyle* style = LayerStyle()) widget->setStyle(style);
    return widget;
}

bool Encloses(const DialogRect& outer, const DialogRect& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.cx <= outer.x + outer.cx &&
           inner.y + inner.cy <= outer.y + outer.cy;
}

// An edit field shows no text of its own to be known by: a screen reader
// names it after the group box around it (the innermost one), which is what
// a sighted user reads as its label. `controls` are the widgets made for the
// template's controls, in its order.
void NameFieldsByTheirBoxes(const DialogTemplate& dialog, const std::vector<QWidget*>& controls) {
    for (std::size_t at = 0; at < dialog.controls.size(); ++at) {
        const DialogControl& field = dialog.controls[at];
        if (field.kind != ControlKind::Edit) continue;
        const DialogControl* box = nullptr;
        for (const DialogControl& control : dialog.controls) {
            if (control.kind == ControlKind::GroupBox && Encloses(control.rect, field.rect) &&
                (box == nullptr || Encloses(box->rect, control.rect))) {
                box = &control;
            }
        }
        if (box != nullptr) {
            controls[at]->setAccessibleName(
                QString::fromUtf8(box->text.data(), static_cast<qsizetype>(box->text.size())));
        }
    }
}

// Makes the widgets of `dialog` for `owner` and returns the first tab stop.
QWidget* BuildDialog(CDialog& owner, DialogWidget& widget, const DialogTemplate& dialog) {
    auto peer = std::make_unique<WindowPeer>(&widget);
    WindowPeer& dialogPeer = *peer;
    owner.AttachPeer(std::move(peer));

    if (QStyle* style = LayerStyle()) widget.setStyle(style);
    // The template's font gives the dialog units at every scale; the text is
    // drawn in a font that the screen can show at that scale.
    const QFont templateFont = DialogFont(dialog);
    const BaseUnits units = DialogBaseUnits(templateFont);
    widget.setFont(DialogTextFont(templateFont, widget.devicePixelRatio()));
    const QRect client = DialogUnitsToPixels(dialog.rect, units);
    widget.setFixedSize(client.size());
    dialogPeer.SetCaption(std::string(dialog.caption));

    QWidget* firstTabStop = nullptr;
    QWidget* previous = nullptr;
    std::vector<QWidget*> controls;  // in template order
    for (const DialogControl& control : dialog.controls) {
        QWidget* made = MakeControl(control, widget);
        controls.push_back(made);
        made->setGeometry(DialogUnitsToPixels(control.rect, units));
        if (made->focusPolicy() == Qt::StrongFocus) {
            if (firstTabStop == nullptr) firstTabStop = made;
            if (previous != nullptr) QWidget::setTabOrder(previous, made);
            previous = made;
        }
        if (control.id != IDC_STATIC) {
            auto wnd = std::make_unique<CWnd>();
            wnd->AttachPeer(std::make_unique<WindowPeer>(made));
            dialogPeer.AddControl(control.id, std::move(wnd));
        }
    }
    NameFieldsByTheirBoxes(dialog, controls);
    return firstTabStop;
}

}  // namespace

QStyle* LayerStyle() {
    static QPointer<QStyle> style;
    if (style.isNull()) {
        if (QStyle* base = QStyleFactory::create(QStringLiteral("windows"))) {
            style = new LayerStyleImpl(base);
            style->setParent(qApp);
        }
    }
    return style;
}

QFont DialogFont(const DialogTemplate& dialog) {
    QFont font(
        QString::fromUtf8(dialog.fontName.data(), static_cast<qsizetype>(dialog.fontName.size())));
    font.setPointSize(dialog.fontPoints);
    return font;
}

// Scalable sans-serif families with the proportions of the dialog font,
// best first: the first two are drawn to the metrics of the same classic
// sans-serif, the last one is there wherever the toolkit is.
constexpr const char* kScalableDialogFamilies[] = {"Liberation Sans", "Arimo", "DejaVu Sans"};

QFont DialogTextFont(const QFont& templateFont, qreal devicePixelRatio) {
    const QFontInfo resolved(templateFont);
    // A bitmap font has glyphs at its own pixel sizes only, which a screen
    // at 1:1 shows as they were drawn. On a scaled screen the toolkit puts
    // the same small glyphs at the scaled places, tiny and far apart.
    if (devicePixelRatio == 1.0 ||
        QFontDatabase::isSmoothlyScalable(resolved.family(), resolved.styleName())) {
        return templateFont;
    }
    QFont font;
    font.setStyleHint(QFont::SansSerif);  // the desktop's choice if none is installed
    for (const char* family : kScalableDialogFamilies) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            font.setFamily(QString::fromLatin1(family));
            break;
        }
    }
    // The largest size whose base units are within the template font's, so
    // that every text fits where the template puts it.
    const BaseUnits wanted = DialogBaseUnits(templateFont);
    int size = 1;
    for (int pixels = 2; pixels <= 2 * wanted.cy; ++pixels) {
        font.setPixelSize(pixels);
        const BaseUnits units = DialogBaseUnits(font);
        if (units.cx <= wanted.cx && units.cy <= wanted.cy) size = pixels;
    }
    font.setPixelSize(size);
    return font;
}

BaseUnits DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(letters / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnitsToPixels(const DialogRect& rect, BaseUnits units) {
    return QRect(MulDiv(rect.x, units.cx, 4), MulDiv(rect.y, units.cy, 8),
                 MulDiv(rect.cx, units.cx, 4), MulDiv(rect.cy, units.cy, 8));
}

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& dialog : ProgramResources().dialogs) {
        if (dialog.id == id) return &dialog;
    }
    return nullptr;
}

const IconResource* FindIconResource(int id) {
    for (const IconResource& icon : ProgramResources().icons) {
        if (icon.id == id) return &icon;
    }
    return nullptr;
}

}  // namespace tempiro::platform

using tempiro::platform::DialogWidget;

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog() = default;

int CDialog::DoModal() {
    const auto* dialog = tempiro::platform::FindDialogTemplate(static_cast<int>(m_templateId));
    if (dialog == nullptr) return -1;
    DialogWidget widget(*this, tempiro::platform::WidgetOf(m_parent), *dialog);
    QWidget* firstTabStop = tempiro::platform::BuildDialog(*this, widget, *dialog);
    if (OnInitDialog() && firstTabStop != nullptr) firstTabStop->setFocus(Qt::TabFocusReason);
    // A dialog of its own (no owner) appears centred on its screen, frame and
    // all; one with an owner is placed by the toolkit over its owner.
    if (widget.parentWidget() == nullptr) tempiro::platform::PlaceCentred(widget);
    const int result = widget.exec();
    DetachPeer();
    return result;
}

void CDialog::EndDialog(int result) {
    if (auto* widget = qobject_cast<QDialog*>(tempiro::platform::WidgetOf(this)))
        widget->done(result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()
