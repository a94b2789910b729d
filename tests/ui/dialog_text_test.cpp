// The text of the main dialog and of a message box over it, as a real X server
// shows it at the screen's scale (run it through with_x11.sh, with
// TEMPIRO_TEST_SCALE naming the scale the environment sets up):
//
// - at scale 1, exactly the pixels of the reference grabs in data/: the
//   metric-exact bitmap font, as the dialog has always looked;
// - at any other scale, the dialog keeps its size in dialog units and every
//   text is drawn as text of that size is: its ink as tall and as wide as on
//   the reference times the scale, and as dark as full-sized glyphs, where a
//   bitmap font's glyphs would stay at their own pixel size, tiny and spread
//   apart.
//
// The reference grabs carry the rectangles of their texts (in PNG text
// chunks), so each text is compared with itself. When a grab at scale 1 does
// not match, the test writes what it saw next to the reference's name in the
// temporary folder, to look at and, if it is right, to take as the new
// reference.

#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QWindow>
#include <QtTest>
#include <cmath>
#include <functional>

#include "modal_helper.h"
#include "qt_peer.h"
#include "resource.h"
#include "tempiro_app.h"
#include "tempiro_dlg.h"
#include "widget_test.h"

using tempiro::test_support::ModalHandler;

CTempiroApp theTestApp;

namespace {

// Waits for an event that is sure to come; the limit only keeps a broken run
// from hanging.
constexpr int kHangGuardMs = 120000;

// A text on a grab: what it says and where, in logical pixels of its window.
struct TextRegion {
    QString name;
    QRect rect;
};
using TextRegions = QList<TextRegion>;

// What a window showed: the grab in device pixels and its texts.
struct Shown {
    QImage image;
    TextRegions texts;
};

// Ink is what is darker than every line the style draws (its darkest frame
// grey is 118): the text, and the caret of the focused field.
bool IsInk(QRgb pixel) { return qGray(pixel) < 100; }

struct Ink {
    int dark = 0;
    QRect box;  // device pixels
};

// The ink of each text of `shown`. A pixel belongs to the last region that
// covers it: regions come in the windows' stacking order, so a field lies on
// top of the group box around it.
QList<Ink> InkOf(const Shown& shown) {
    const qreal scale = shown.image.devicePixelRatio();
    QList<QRectF> device;
    for (const TextRegion& text : shown.texts) {
        device << QRectF(text.rect.x() * scale, text.rect.y() * scale, text.rect.width() * scale,
                         text.rect.height() * scale);
    }
    QList<Ink> inks(shown.texts.size());
    for (int y = 0; y < shown.image.height(); ++y) {
        for (int x = 0; x < shown.image.width(); ++x) {
            if (!IsInk(shown.image.pixel(x, y))) continue;
            const QPointF centre(x + 0.5, y + 0.5);
            for (auto at = device.size() - 1; at >= 0; --at) {
                if (!device[at].contains(centre)) continue;
                ++inks[at].dark;
                inks[at].box |= QRect(x, y, 1, 1);
                break;
            }
        }
    }
    return inks;
}

// The reference keeps its texts as "name<TAB>x y w h" lines.
constexpr const char* kRegionsKey = "texts";

QString RegionsText(const TextRegions& texts) {
    QStringList lines;
    for (const TextRegion& text : texts) {
        lines << QString("%1\t%2 %3 %4 %5")
                     .arg(text.name)
                     .arg(text.rect.x())
                     .arg(text.rect.y())
                     .arg(text.rect.width())
                     .arg(text.rect.height());
    }
    return lines.join('\n');
}

TextRegions RegionsFrom(const QString& stored) {
    TextRegions texts;
    for (const QString& line : stored.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        const QStringList numbers = fields.value(1).split(' ');
        if (fields.size() != 2 || numbers.size() != 4) continue;
        texts.append({fields[0], QRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(),
                                       numbers[3].toInt())});
    }
    return texts;
}

// What the screen shows of `window`, once everything in it is drawn. A repaint
// is drawn and sent to the X server before it returns, and the server answers
// the grab after it has put up what it was sent before.
QImage Grab(QWidget& window) {
    window.repaint();
    QImage image = window.screen()->grabWindow(window.winId()).toImage();
    return image.convertToFormat(QImage::Format_RGB32);
}

// The text a control draws, or nothing for a control without one.
QString TextOf(const QWidget& widget) {
    if (const auto* box = qobject_cast<const QGroupBox*>(&widget)) return box->title();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) return edit->text();
    return {};
}

// Every control of a window, in stacking order, named after its text and
// its identifier (two buttons say "{...}"). A control without text (an empty
// field with the caret, the icon of a message box) is named by its
// identifier alone, in brackets: its ink is its own and is not compared. So
// is a push button's frame, which is black where it is in shadow, and the
// dotted focus frame just inside it: its text is what lies within that.
TextRegions TextsOf(const QWidget& window) {
    TextRegions texts;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible()) continue;
        if (qobject_cast<QGroupBox*>(widget) == nullptr &&
            qobject_cast<QAbstractButton*>(widget) == nullptr &&
            qobject_cast<QLabel*>(widget) == nullptr &&
            qobject_cast<QLineEdit*>(widget) == nullptr) {
            continue;
        }
        const QString bare = QString("(%1)").arg(tempiro::platform::ControlIdOf(widget));
        const QPoint offset = widget->mapTo(&window, QPoint(0, 0));
        QRect textRect = widget->rect();
        if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            texts.append({bare, textRect.translated(offset)});
            QStyleOptionButton option;
            option.initFrom(button);
            if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
            if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
            textRect = button->style()
                           ->subElementRect(QStyle::SE_PushButtonFocusRect, &option, button)
                           .adjusted(1, 1, -1, -1);
        }
        QString name = TextOf(*widget);
        if (name.isEmpty()) {
            name = bare;
        } else if (tempiro::platform::ControlIdOf(widget) != IDC_STATIC) {
            name += ' ' + bare;
        }
        texts.append({name, textRect.translated(offset)});
    }
    return texts;
}

bool HasText(const TextRegion& region) { return !region.name.startsWith('('); }

// Shows the main dialog on the screen, waits until it is the active window
// (the caret shows in the source path) and hands it to `act`.
void WithShownDialog(const std::function<void(CTempiroDlg&, QDialog&)>& act) {
    CTempiroDlg dialog;
    ModalHandler<QDialog> runner([&](QDialog& shown) {
        shown.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&shown, kHangGuardMs));
        act(dialog, shown);
    });
    theTestApp.m_pMainWnd = &dialog;
    dialog.DoModal();
    theTestApp.m_pMainWnd = nullptr;
    QVERIFY(runner.seen());
}

QString ReferencePath(const QString& name) {
    return QStringLiteral(TEMPIRO_UI_TEST_DATA "/") + name + QStringLiteral("-1x.png");
}

// At scale 1 the grab is the reference, pixel for pixel, with its texts at the
// same places.
void CompareWithReference(const QString& name, const Shown& shown) {
    QImage reference(ReferencePath(name));
    const QString stored = reference.text(kRegionsKey);
    if (!reference.isNull() && shown.image == reference.convertToFormat(QImage::Format_RGB32) &&
        stored == RegionsText(shown.texts)) {
        return;
    }
    QImage seen = shown.image;
    seen.setText(kRegionsKey, RegionsText(shown.texts));
    const QString path = QDir::temp().filePath(name + "-1x.png");
    seen.save(path);
    QString fault = reference.isNull() ? "there is no reference " : "it is not the reference ";
    if (!reference.isNull() && stored != RegionsText(shown.texts)) {
        fault = "its texts are not where the reference has them (seen:\n" +
                RegionsText(shown.texts) + "\nreference:\n" + stored + ")\nin ";
    }
    QFAIL(qPrintable(QString("%1 at scale 1: %2%3; the grab is in %4")
                         .arg(name, fault, ReferencePath(name), path)));
}

// At another scale every text of the reference is there, and its ink is
// scaled with the window: at least 3/4 of the scale as tall and as wide, and
// at least 5/8 of the scale's square as dark (2.5 times at scale 2), which
// glyphs drawn at their own pixel size are not. (A scalable font has other
// proportions than the bitmap font: its underline of a mnemonic, for one,
// sits closer to the letters.)
void CompareScaledText(const QString& name, const Shown& shown) {
    const qreal scale = shown.image.devicePixelRatio();
    QImage referenceImage(ReferencePath(name));
    QVERIFY2(!referenceImage.isNull(), qPrintable("no reference at " + ReferencePath(name)));
    const Shown reference{referenceImage.convertToFormat(QImage::Format_RGB32),
                          RegionsFrom(referenceImage.text(kRegionsKey))};
    QVERIFY(!reference.texts.isEmpty());
    const QList<Ink> referenceInk = InkOf(reference);
    const QList<Ink> ink = InkOf(shown);
    QStringList faults;
    for (qsizetype at = 0; at < reference.texts.size(); ++at) {
        if (!HasText(reference.texts[at])) continue;
        const QString& text = reference.texts[at].name;
        qsizetype found = 0;
        while (found < shown.texts.size() && shown.texts[found].name != text) ++found;
        if (found == shown.texts.size()) {
            faults << text + ": not shown";
            continue;
        }
        const Ink& was = referenceInk[at];
        const Ink& is = ink[found];
        const QString figures = QString("%1: %2 dark pixels in %3x%4, at scale 1 %5 in %6x%7")
                                    .arg(text)
                                    .arg(is.dark)
                                    .arg(is.box.width())
                                    .arg(is.box.height())
                                    .arg(was.dark)
                                    .arg(was.box.width())
                                    .arg(was.box.height());
        qInfo("%s", qPrintable(figures));
        if (is.dark < 0.625 * scale * scale * was.dark ||
            is.box.height() < 0.75 * scale * was.box.height() ||
            is.box.width() < 0.75 * scale * was.box.width()) {
            faults << figures;
        }
    }
    QVERIFY2(faults.isEmpty(),
             qPrintable(QString("%1 at scale %2:\n").arg(name).arg(scale) + faults.join('\n')));
}

void Compare(const QString& name, const Shown& shown) {
    if (shown.image.devicePixelRatio() == 1.0) {
        CompareWithReference(name, shown);
    } else {
        CompareScaledText(name, shown);
    }
}

}  // namespace

class DialogTextTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        tempiro::test_support::StartWidgetTests();
        QVERIFY2(tempiro::platform::DialogFontLoaded(),
                 "the dialog font is missing (scripts/install-deps installs fonts-wine)");
        // A caret that does not blink, so that every grab shows it.
        QApplication::setCursorFlashTime(0);
        bool given = false;
        const double scale = qEnvironmentVariable("TEMPIRO_TEST_SCALE").toDouble(&given);
        QVERIFY2(given, "TEMPIRO_TEST_SCALE names the scale the environment sets up");
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), scale);
    }

    void cleanup() { QVERIFY(tempiro::test_support::NoWindowLeft()); }

    // At every scale the dialog keeps its designed size in dialog units (6 x 13
    // pixels to four by eight units), in logical pixels.
    void dialogKeepsItsLayout() {
        const auto* dialog = tempiro::platform::FindDialogTemplate(IDD_TEMPIRO_DIALOG);
        QVERIFY(dialog != nullptr);
        const tempiro::platform::BaseUnits designed{6, 13};
        QList<QRect> expected, seen;
        QSize expectedSize = tempiro::platform::DialogUnitsToPixels(dialog->rect, designed).size();
        QSize seenSize;
        for (const auto& control : dialog->controls)
            expected << tempiro::platform::DialogUnitsToPixels(control.rect, designed);
        WithShownDialog([&](CTempiroDlg&, QDialog& shown) {
            seenSize = shown.size();
            for (QObject* child : shown.children()) {
                auto* widget = qobject_cast<QWidget*>(child);
                if (widget != nullptr &&
                    widget->property(tempiro::platform::kControlIdProperty).isValid()) {
                    seen << widget->geometry();
                }
            }
        });
        QCOMPARE(seenSize, expectedSize);
        QCOMPARE(seen, expected);
    }

    void dialogText() {
        Shown shown;
        WithShownDialog([&](CTempiroDlg&, QDialog& window) {
            shown = {Grab(window), TextsOf(window)};
        });
        Compare("dialog", shown);
    }

    // A message box over the dialog: its text and its buttons.
    void messageBoxText() {
        Shown shown;
        WithShownDialog([&](CTempiroDlg&, QDialog&) {
            ModalHandler<QMessageBox> box([&](QMessageBox& message) {
                QVERIFY(QTest::qWaitForWindowExposed(&message, kHangGuardMs));
                // Active: the focused button shows its focus frame.
                QVERIFY(QTest::qWaitForWindowActive(&message, kHangGuardMs));
                shown = {Grab(message), TextsOf(message)};
            });
            AfxMessageBox("Die Datei /home/anna/Videos/heimkehr.sub umrechnen?", MB_YESNO);
            QVERIFY(box.seen());
        });
        Compare("messagebox", shown);
    }
};

QTEST_MAIN(DialogTextTest)
#include "dialog_text_test.moc"
