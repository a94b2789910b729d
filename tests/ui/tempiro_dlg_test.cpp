// The main dialog and the application shell on real widgets: start state,
// layout from the template, keys, the minimised icon, both file choosers and
// InitInstance.

#include "tempiro_dlg.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <functional>

#include "dialog_template.h"
#include "modal_helper.h"
#include "qt_peer.h"
#include "resource.h"
#include "tempiro_app.h"
#include "widget_test.h"

using tempiro::platform::WidgetOf;
using tempiro::test_support::ModalHandler;

// The test's application object, as the program's would be.
CTempiroApp theTestApp;

namespace {

// How a test cancels the dialog.
enum class CancelAction { EscapeKey, CancelButton, CloseBox };

// The real dialog, with "Do It !" counted instead of acted on.
class CountingDlg : public CTempiroDlg {
public:
    // Counts each OnOK call. Because this override does not call the base, Enter never ends the
    // dialog, so the test can check afterwards that the dialog stayed open.
    int okCalls = 0;
    void OnOK() override { ++okCalls; }
};

// Runs `dlg` modally, hands the shown dialog to `act`, closes it if `act` did
// not and returns DoModal's result.
int RunDialog(CDialog& dlg, const std::function<void(QDialog&)>& act) {
    // The handler must exist before DoModal is called, because DoModal blocks in its modal loop.
    // The handler is what drives the shown dialog from inside that loop.
    ModalHandler<QDialog> runner([&](QDialog& shown) {
        // The window is activated first so that simulated keys reach the focused control rather
        // than a window in the background.
        shown.activateWindow();
        // Keyboard checks fail on their own if the window never becomes active.
        static_cast<void>(QTest::qWaitForWindowActive(&shown));
        act(shown);
    });
    // DoModal returns the ID that ended the dialog. When the helper closes the dialog itself, the
    // tests below expect IDCANCEL.
    const int result = dlg.DoModal();
    // If the handler never ran, `act` never filled the caller's variables. Failing here names the
    // real cause instead of letting later comparisons fail against default values.
    if (!runner.seen()) QTest::qFail("the dialog did not show", __FILE__, __LINE__);
    return result;
}

// Turns a control ID into its Qt widget, through GetDlgItem and WidgetOf, so QTest can send keys,
// clicks and events straight to it.
QWidget* Item(const CWnd& dlg, int id) { return WidgetOf(dlg.GetDlgItem(id)); }

// Reads the text through the dialog's own API rather than the widget. The tests therefore check
// what the program itself would read back.
QString Text(const CWnd& dlg, int id) { return QString::fromStdString(dlg.GetDlgItemText(id)); }

// QVERIFY returns from the enclosing function when it fails, which is why this helper returns
// void. The file is closed when `file` goes out of scope, so the bytes are on disk before a
// chooser looks at the folder.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// What a file chooser showed, and what became of it.
struct ChooserSeen {
    // The chooser's window title, as the user would see it.
    QString title;
    // Open or save mode. A save chooser proposes a name, and the tests below expect it to ask
    // before overwriting.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    // Text in the file-name field when the chooser appeared, and empty when nothing is proposed.
    QString proposedName;
    // Labels of the type filter, in combo order.
    QStringList filterLabels;
};

// Reads the widget-based QFileDialog through the object names of its child widgets. If a child
// with that name is absent, its field stays empty, so comparisons then fail instead of crashing.
ChooserSeen Look(QFileDialog& chooser) {
    ChooserSeen seen{chooser.windowTitle(), chooser.acceptMode(), {}, {}};
    if (auto* name = chooser.findChild<QLineEdit*>("fileNameEdit"))
        seen.proposedName = name->text();
    if (auto* combo = chooser.findChild<QComboBox*>("fileTypeCombo")) {
        for (int at = 0; at < combo->count(); ++at) seen.filterLabels << combo->itemText(at);
    }
    return seen;
}

// Whether the file system model of a chooser lists `name` in `folder`, waiting
// for the model to read the folder.
bool Lists(QFileDialog& chooser, const QString& folder, const QString& name) {
    // A chooser without a file system model cannot list anything, so the answer is false.
    auto* model = chooser.findChild<QFileSystemModel*>();
    if (model == nullptr) return false;
    QElapsedTimer clock;
    clock.start();
    // QFileSystemModel reads folders in the background and adds rows over time. The loop therefore
    // re-queries the folder index and its rows until the name shows up or kModalTimeoutMs has
    // passed.
    while (clock.elapsed() < tempiro::test_support::kModalTimeoutMs) {
        const QModelIndex parent = model->index(folder);
        for (int row = 0; row < model->rowCount(parent); ++row) {
            if (model->index(row, 0, parent).data().toString() == name) return true;
        }
        // qWait processes events, which lets the model's background results arrive between passes.
        QTest::qWait(20);
    }
    return false;
}

}  // namespace

// QtTest runs the private slots in the order they are declared, each inside one QApplication.
// m_viewed is shared between the viewFile slot and helpOpensExistingFile.
class TempiroDlgTest : public QObject {
    Q_OBJECT

public slots:
    // Stands in for the desktop's viewer of local files.
    void viewFile(const QUrl& url) { m_viewed << url; }

private slots:
    // Runs once, before the first test function.
    void initTestCase() { tempiro::test_support::StartWidgetTests(); }

    // Runs after every test function and every data row. A dialog, chooser or message box left
    // open therefore fails the test that left it.
    void cleanup() { QVERIFY(tempiro::test_support::NoWindowLeft()); }

    // Every value is captured inside the handler, while the controls still exist; after DoModal
    // returns they are gone.
    void startState() {
        CTempiroDlg dlg;
        QString caption, title, sourceFps, destFps, offset, sourceFile, destFile;
        int focusId = 0;
        QList<QSize> iconSizes;
        LRESULT dragIcon = 0;
        Qt::WindowFlags flags;
        RunDialog(dlg, [&](QDialog& shown) {
            caption = QString::fromStdString(dlg.GetWindowText());
            title = shown.windowTitle();
            sourceFps = Text(dlg, IDC_SOURCE_FPS);
            destFps = Text(dlg, IDC_DEST_FPS);
            offset = Text(dlg, IDC_FRAME_OFFSET);
            sourceFile = Text(dlg, IDC_SOURCE_FILE);
            destFile = Text(dlg, IDC_DEST_FILE);
            if (QWidget* focus = QApplication::focusWidget())
                focusId = tempiro::platform::ControlIdOf(focus);
            iconSizes = shown.windowIcon().availableSizes();
            // WM_QUERYDRAGICON asks for the icon shown while a minimised window is dragged. The
            // test expects the application's main-frame icon, and it must not be null.
            dragIcon = dlg.SendMessage(WM_QUERYDRAGICON);
            flags = shown.windowFlags();
        });
        QCOMPARE(caption, QString("Tempiro 0.99 by Oskel"));
        QCOMPARE(title, caption);
        QCOMPARE(sourceFps, QString("29.97"));
        QCOMPARE(destFps, QString("23.976"));
        QCOMPARE(offset, QString());
        QCOMPARE(sourceFile, QString());
        QCOMPARE(destFile, QString());
        QCOMPARE(focusId, IDC_SOURCE_FILE);
        QVERIFY(iconSizes.contains(QSize(32, 32)));
        QVERIFY(iconSizes.contains(QSize(16, 16)));
        QCOMPARE(dragIcon, reinterpret_cast<LRESULT>(AfxGetApp()->LoadIcon(IDR_MAINFRAME)));
        QVERIFY(dragIcon != 0);
        // Only a close button is expected on the frame, with no minimise or maximise button.
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    }

    // Every control sits where the template puts it, in dialog units of the
    // dialog's own font.
    void layoutFollowsTemplate() {
        CTempiroDlg dlg;
        QFont font;
        QSize client;
        // Each control is named by its title or label text when it has one, and otherwise by its
        // control ID. Rectangles are in pixels.
        QList<QPair<QString, QRect>> controls;  // text or id, pixels; in template order
        RunDialog(dlg, [&](QDialog& shown) {
            font = shown.font();
            client = shown.size();
            // Children are visited in creation order. The comparison below expects that order to
            // match the template's control order.
            for (QObject* child : shown.children()) {
                auto* widget = qobject_cast<QWidget*>(child);
                // Widgets without the control-ID property, such as inner helper widgets, are not
                // template controls and are skipped.
                if (widget == nullptr ||
                    widget->property(tempiro::platform::kControlIdProperty).isNull()) {
                    continue;
                }
                QString name = QString::number(tempiro::platform::ControlIdOf(widget));
                if (auto* box = qobject_cast<QGroupBox*>(widget)) name = box->title();
                // A label's text overrides the ID name, the same way a group box's title does just
                // above.
                if (auto* label = qobject_cast<QLabel*>(widget)) name = label->text();
                controls.append({name, widget->geometry()});
            }
        });
        const QFontMetrics metrics(font);
        // Average character width is the width of the 52 letters divided by 52, then rounded. For
        // example, a span of 312 pixels gives a unitX of 6.
        const double unitX = std::round(
            metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") /
            52.0);
        const double unitY = metrics.height();
        // Exact unit sizes can only be expected with the designed font. With any other font, the
        // layout is still checked against the units measured here.
        if (tempiro::platform::DialogFontLoaded()) {
            // The metric-exact font gives the dialog its designed size.
            QCOMPARE(unitX, 6.0);
            QCOMPARE(unitY, 13.0);
        }
        // The test's own reading of dialog units, so a layer that converts
        // them wrongly fails it.
        auto px = [&](const tempiro::platform::DialogRect& rect) {
            // A horizontal dialog unit is a quarter of unitX, and a vertical one is an eighth of
            // unitY, each rounded half away from zero. With unitX at 6, an x of 7 gives 10.5,
            // which becomes 11. With unitY at 13, a y of 14 gives 22.75, which becomes 23.
            return QRect(int(std::lround(rect.x * unitX / 4)), int(std::lround(rect.y * unitY / 8)),
                         int(std::lround(rect.cx * unitX / 4)),
                         int(std::lround(rect.cy * unitY / 8)));
        };
        const tempiro::platform::DialogTemplate* dialog =
            tempiro::platform::FindDialogTemplate(IDD_TEMPIRO_DIALOG);
        QVERIFY(dialog != nullptr);
        // The dialog's size must equal the template's rectangle size converted to pixels.
        QCOMPARE(client, px(dialog->rect).size());
        QList<QPair<QString, QRect>> expected;
        for (const tempiro::platform::DialogControl& control : dialog->controls) {
            // Group boxes and static labels are matched by their text, as on the widget side
            // above. All other controls are matched by ID.
            const bool titled = control.kind == tempiro::platform::ControlKind::GroupBox ||
                                control.kind == tempiro::platform::ControlKind::Static;
            // The text is converted using its explicit length, so it does not need a terminating
            // null.
            const QString name =
                titled ? QString::fromUtf8(control.text.data(), qsizetype(control.text.size()))
                       : QString::number(control.id);
            expected.append({name, px(control.rect)});
        }
        // This one comparison checks the count, the order, the names and every rectangle together.
        QCOMPARE(controls, expected);
        // The "Destination FPS" box is one unit higher than "Source FPS".
        auto top = [&](const QString& title) {
            for (const auto& [name, rect] : controls)
                if (name == title) return rect.y();
            return -1;
        };
        // This guards the next check, because a missing box would give -1, and -1 is lower than
        // any real top.
        QVERIFY(top("Destination FPS") >= 0);
        QVERIFY(top("Destination FPS") < top("Source FPS"));
    }

    void tabOrder() {
        CTempiroDlg dlg;
        QList<int> visited;
        RunDialog(dlg, [&](QDialog&) {
            // Nine controls plus one more step, which must wrap back to the first control. The
            // loop stops early if focus is lost.
            for (int step = 0; step < 10; ++step) {
                QWidget* focus = QApplication::focusWidget();
                if (focus == nullptr) break;
                visited << tempiro::platform::ControlIdOf(focus);
                QTest::keyClick(focus, Qt::Key_Tab);
            }
        });
        QCOMPARE(visited, QList<int>({IDC_SOURCE_FILE, IDC_BROWSE_SOURCE, IDC_DEST_FILE,
                                      IDC_BROWSE_DEST, IDC_SOURCE_FPS, IDC_DEST_FPS,
                                      IDC_FRAME_OFFSET, IDOK, IDCANCEL, IDC_SOURCE_FILE}));
    }

    void enterRunsOkCommand_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("key");
        // Both the Return key and the keypad Enter key must behave as the default-button key.
        QTest::newRow("Return in the offset field") << IDC_FRAME_OFFSET << int(Qt::Key_Return);
        QTest::newRow("keypad Enter in the offset field") << IDC_FRAME_OFFSET << int(Qt::Key_Enter);
        QTest::newRow("Return in the source path") << IDC_SOURCE_FILE << int(Qt::Key_Return);
    }

    // Enter goes to OnOK through the default button; an OnOK that does not end
    // the dialog keeps it open.
    void enterRunsOkCommand() {
        QFETCH(int, field);
        QFETCH(int, key);
        CountingDlg dlg;
        int okCalls = -1;
        bool open = false;
        const int result = RunDialog(dlg, [&](QDialog& shown) {
            // Focus is set before the key click so the field is the one that receives the key,
            // just as it would from a user.
            Item(dlg, field)->setFocus();
            QTest::keyClick(Item(dlg, field), Qt::Key(key));
            // Read while the dialog is still shown, before RunDialog closes it.
            okCalls = dlg.okCalls;
            open = shown.isVisible();
        });
        QCOMPARE(okCalls, 1);
        QVERIFY(open);
        // OnOK never ends the dialog here, so the helper's own closing decides the result.
        QCOMPARE(result, IDCANCEL);  // closed by the test afterwards
    }

    void cancelEndsDialog_data() {
        QTest::addColumn<CancelAction>("action");
        QTest::newRow("Escape") << CancelAction::EscapeKey;
        QTest::newRow("Cancel button") << CancelAction::CancelButton;
        QTest::newRow("close box") << CancelAction::CloseBox;
    }

    void cancelEndsDialog() {
        QFETCH(CancelAction, action);
        CTempiroDlg dlg;
        bool closedByAction = false;
        const int result = RunDialog(dlg, [&](QDialog& shown) {
            switch (action) {
                case CancelAction::EscapeKey:
                    QTest::keyClick(Item(dlg, IDC_FRAME_OFFSET), Qt::Key_Escape);
                    break;
                case CancelAction::CancelButton:
                    QTest::mouseClick(Item(dlg, IDCANCEL), Qt::LeftButton);
                    break;
                case CancelAction::CloseBox:
                    shown.close();
                    break;
            }
            // Checked right after the action, so it holds only if Escape, the Cancel button or the
            // close box ends the dialog at once.
            closedByAction = !shown.isVisible();
        });
        QVERIFY(closedByAction);
        QCOMPARE(result, IDCANCEL);
    }

    // F1 reaches the application's help command; this test has no help file.
    void helpNamesMissingFile() {
        CTempiroDlg dlg;
        QString text;
        bool boxSeen = false;
        RunDialog(dlg, [&](QDialog&) {
            // The help message box is modal and would block the key click. The handler therefore
            // has to be in place before F1 is pressed.
            ModalHandler<QMessageBox> box([&](QMessageBox& shown) { text = shown.text(); });
            QTest::keyClick(Item(dlg, IDC_SOURCE_FPS), Qt::Key_F1);
            boxSeen = box.seen();
        });
        QVERIFY(boxSeen);
        // The expected German text embeds whatever help path the application holds.
        QCOMPARE(text, QString::fromStdString("Die Hilfedatei " + AfxGetApp()->m_strHelpFilePath +
                                              " wurde nicht gefunden."));
    }

    void helpOpensExistingFile() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString help = QFileInfo(folder.path()).absoluteFilePath() + "/TEMPIRO.HLP";
        WriteFile(help, "help");
        // The application-wide help path is saved here and restored below, so later tests still
        // see the original value.
        const std::string saved = theTestApp.m_strHelpFilePath;
        theTestApp.m_strHelpFilePath = help.toStdString();
        // File URLs are routed to viewFile, so no real viewer opens and the test can record what
        // was asked for.
        QDesktopServices::setUrlHandler("file", this, "viewFile");
        m_viewed.clear();
        CTempiroDlg dlg;
        RunDialog(dlg, [&](QDialog&) { QTest::keyClick(Item(dlg, IDC_SOURCE_FILE), Qt::Key_F1); });
        // Both restores happen before QCOMPARE, because a failing QCOMPARE returns early and would
        // otherwise leave the handler and the help path changed.
        QDesktopServices::unsetUrlHandler("file");
        theTestApp.m_strHelpFilePath = saved;
        QCOMPARE(m_viewed, QList<QUrl>({QUrl::fromLocalFile(help)}));
    }

    void paint_data() {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("minimised: the icon in the middle") << true;
        QTest::newRow("normal: the framework paints") << false;
    }

    void paint() {
        QFETCH(bool, minimised);
        CTempiroDlg dlg;
        QImage painted;
        bool iconic = false;
        RunDialog(dlg, [&](QDialog& shown) {
            if (minimised) shown.setWindowState(Qt::WindowMinimized);
            iconic = dlg.IsIconic();
            painted = QImage(shown.size(), QImage::Format_ARGB32);
            // Magenta marks pixels that rendering leaves untouched, so any unpainted area stands
            // out.
            painted.fill(Qt::magenta);
            shown.render(&painted, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        });
        QCOMPARE(iconic, minimised);
        const QImage icon = AfxGetApp()
                                ->LoadIcon(IDR_MAINFRAME)
                                ->icon.pixmap(32, 32)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
        // The top-left corner of a centred 32-pixel icon. For example, a width of 300 gives 269 /
        // 2, which is 134.
        const int x = (painted.width() - 32 + 1) / 2;
        const int y = (painted.height() - 32 + 1) / 2;
        int iconPixels = 0;
        int matching = 0;
        for (int row = 0; row < 32; ++row) {
            for (int col = 0; col < 32; ++col) {
                // Only fully opaque icon pixels are compared, because partly transparent ones
                // blend with the background.
                if (qAlpha(icon.pixel(col, row)) < 255) continue;
                ++iconPixels;
                if (painted.pixel(x + col, y + row) == icon.pixel(col, row)) ++matching;
            }
        }
        // Makes sure the icon has enough opaque pixels for the match counts to mean anything.
        QVERIFY(iconPixels > 500);
        if (minimised) {
            QCOMPARE(matching, iconPixels);
            // The corner must show the window background rather than magenta, which proves the
            // background was painted around the icon.
            QCOMPARE(painted.pixelColor(0, 0), QApplication::palette().window().color());
        } else {
            // In the normal state, fewer than half the icon pixels may match at the centre, which
            // shows the icon was not drawn there.
            QVERIFY2(matching < iconPixels / 2, qPrintable(QString::number(matching)));
        }
    }

    void chooserCancelKeepsField_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("proposed");
        // The source chooser is an open dialog that proposes no name. The destination chooser is a
        // save dialog that proposes a default name.
        QTest::newRow("source") << IDC_BROWSE_SOURCE << IDC_SOURCE_FILE
                                << "Select source subtitle-file" << int(QFileDialog::AcceptOpen)
                                << "";
        QTest::newRow("destination")
            << IDC_BROWSE_DEST << IDC_DEST_FILE << "Select destination subtitle-file"
            << int(QFileDialog::AcceptSave) << "NewSubTitle.txt";
    }

    void chooserCancelKeepsField() {
        QFETCH(int, button);
        QFETCH(int, field);
        CTempiroDlg dlg;
        ChooserSeen seen;
        bool chooserSeen = false;
        QString after;
        RunDialog(dlg, [&](QDialog&) {
            // Text is typed first, so the test can show that cancelling the chooser keeps what the
            // user typed.
            QTest::keyClicks(Item(dlg, field), "typed by hand");
            ModalHandler<QFileDialog> chooser([&](QFileDialog& shown) {
                seen = Look(shown);
                // reject() is the same as pressing Cancel in the chooser.
                shown.reject();
            });
            QTest::mouseClick(Item(dlg, button), Qt::LeftButton);
            chooserSeen = chooser.seen();
            after = Text(dlg, field);
        });
        QVERIFY(chooserSeen);
        // QTEST compares the value against the named column of the current data row.
        QTEST(seen.title, "title");
        QTEST(int(seen.mode), "mode");
        QTEST(seen.proposedName, "proposed");
        // Exactly one filter is offered, the all-files one.
        QCOMPARE(seen.filterLabels, QStringList("All files (*.*)"));
        QCOMPARE(after, QString("typed by hand"));
    }

    void chooserFillsFullPath_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("field");
        QTest::addColumn<bool>("exists");
        QTest::newRow("source") << IDC_BROWSE_SOURCE << IDC_SOURCE_FILE << true;
        QTest::newRow("destination") << IDC_BROWSE_DEST << IDC_DEST_FILE << false;
    }

    // The whole path goes into the field, with the caret after it and in view.
    void chooserFillsFullPath() {
        QFETCH(int, button);
        QFETCH(int, field);
        QFETCH(bool, exists);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The name is longer than the field, so the caret check below also proves that the field
        // scrolled.
        const QString path = QFileInfo(folder.path()).absoluteFilePath() +
                             "/a rather long subtitle file name that does not fit the field.sub";
        // Only the source must exist, because the open chooser refuses a missing file. The
        // destination is a new file.
        if (exists) WriteFile(path, "{1}{2}Hello\r\n");
        CTempiroDlg dlg;
        QString after;
        int caret = -1;
        bool caretVisible = false;
        bool chooserSeen = false;
        RunDialog(dlg, [&](QDialog&) {
            ModalHandler<QFileDialog> chooser([&](QFileDialog& shown) {
                shown.selectFile(path);
                // QFileDialog::accept is protected. Calling it through the public QDialog base
                // still dispatches to the override, because accept is virtual.
                static_cast<QDialog&>(shown).accept();
            });
            QTest::mouseClick(Item(dlg, button), Qt::LeftButton);
            chooserSeen = chooser.seen();
            auto* edit = qobject_cast<QLineEdit*>(Item(dlg, field));
            after = edit->text();
            caret = edit->cursorPosition();
            // The caret counts as visible when the centre of its rectangle lies inside the edit's
            // own rectangle.
            caretVisible = edit->rect().contains(
                edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
        });
        QVERIFY(chooserSeen);
        QCOMPARE(after, path);
        QCOMPARE(caret, int(path.size()));
        QVERIFY(caretVisible);
    }

    void saveChooserAsksBeforeOverwriting_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("filled");
        QTest::newRow("yes takes the file") << int(QMessageBox::Yes) << true;
        QTest::newRow("no stays in the chooser") << int(QMessageBox::No) << false;
    }

    void saveChooserAsksBeforeOverwriting() {
        QFETCH(int, answer);
        QFETCH(bool, filled);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = QFileInfo(folder.path()).absoluteFilePath() + "/existing.txt";
        WriteFile(path, "old");
        CTempiroDlg dlg;
        QString question, after;
        bool askedFirst = false, stayedOpen = false;
        RunDialog(dlg, [&](QDialog&) {
            ModalHandler<QFileDialog> chooser([&](QFileDialog& shown) {
                shown.selectFile(path);
                // Accepting a save chooser on an existing file opens a modal question. Its handler
                // is therefore installed before accept is called.
                ModalHandler<QMessageBox> box([&](QMessageBox& asked) {
                    question = asked.text();
                    asked.button(QMessageBox::StandardButton(answer))->click();
                });
                static_cast<QDialog&>(shown).accept();
                // Read right after accept, to prove the question came before the chooser closed.
                askedFirst = box.seen();
                // Answering No must leave the chooser open, ready for a different name.
                stayedOpen = shown.isVisible();
            });
            QTest::mouseClick(Item(dlg, IDC_BROWSE_DEST), Qt::LeftButton);
            after = Text(dlg, IDC_DEST_FILE);
        });
        QVERIFY(askedFirst);
        QVERIFY2(question.contains("existing.txt"), qPrintable(question));
        QCOMPARE(stayedOpen, !filled);
        // After a No, the field keeps its empty start text.
        QCOMPARE(after, filled ? path : QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));  // choosing writes nothing
    }

    void openChooserRefusesMissingFile() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        CTempiroDlg dlg;
        bool refused = false, stayedOpen = false;
        // A sentinel value, so an empty result proves the field was really read and left
        // unchanged.
        QString after = "unset";
        RunDialog(dlg, [&](QDialog&) {
            ModalHandler<QFileDialog> chooser([&](QFileDialog& shown) {
                shown.setDirectory(folder.path());
                // The name is typed into the chooser's name field, as a user would, rather than
                // selected.
                shown.findChild<QLineEdit*>("fileNameEdit")->setText("missing.sub");
                ModalHandler<QMessageBox> box([](QMessageBox&) {});
                static_cast<QDialog&>(shown).accept();
                // The refusal shows up as a message box during accept.
                refused = box.seen();
                stayedOpen = shown.isVisible();
            });
            QTest::mouseClick(Item(dlg, IDC_BROWSE_SOURCE), Qt::LeftButton);
            after = Text(dlg, IDC_SOURCE_FILE);
        });
        QVERIFY(refused);
        QVERIFY(stayedOpen);
        QCOMPARE(after, QString());
    }

    // "*.*" is every file, names without a dot included.
    void allFilesListsNameWithoutDot() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = QFileInfo(folder.path()).absoluteFilePath();
        WriteFile(path + "/README", "no dot");
        WriteFile(path + "/movie.sub", "{1}{2}x\r\n");
        CTempiroDlg dlg;
        bool listsReadme = false, listsSub = false;
        RunDialog(dlg, [&](QDialog&) {
            ModalHandler<QFileDialog> chooser([&](QFileDialog& shown) {
                shown.setDirectory(path);
                // movie.sub acts as a control case: if it is not listed, the listing itself failed
                // rather than the dot-less name.
                listsSub = Lists(shown, path, "movie.sub");
                listsReadme = Lists(shown, path, "README");
            });
            QTest::mouseClick(Item(dlg, IDC_BROWSE_SOURCE), Qt::LeftButton);
        });
        QVERIFY(listsSub);
        QVERIFY(listsReadme);
    }

    void dropFillsPathField_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<bool>("local");
        QTest::newRow("local file on the source path") << IDC_SOURCE_FILE << true;
        QTest::newRow("local file on the destination path") << IDC_DEST_FILE << true;
        QTest::newRow("web address on the source path") << IDC_SOURCE_FILE << false;
        QTest::newRow("web address on the destination path") << IDC_DEST_FILE << false;
    }

    // A file dragged from the file manager leaves its local path in the field,
    // with the caret at the end as a chooser leaves it, not the URL's text
    // where the mouse was; an address that is no local file is refused.
    void dropFillsPathField() {
        QFETCH(int, field);
        QFETCH(bool, local);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = QFileInfo(folder.path()).absoluteFilePath() +
                             "/dropped subtitle file with a long name, ü.sub";
        WriteFile(path, "{1}{2}Hello\r\n");
        const QUrl url = local ? QUrl::fromLocalFile(path) : QUrl("https://example.org/film.sub");
        CTempiroDlg dlg;
        bool entered = false, dropped = false;
        QString after;
        int caret = -1;
        RunDialog(dlg, [&](QDialog&) {
            auto* edit = qobject_cast<QLineEdit*>(Item(dlg, field));
            // The text and a caret in the middle are set first, to see whether a drop replaces
            // both.
            edit->setText("typed by hand");
            edit->setCursorPosition(2);
            // File managers offer the URL as text too.
            QMimeData data;
            data.setUrls({url});
            // Also setting the URL as plain text checks that the field takes the local path from
            // the URLs rather than inserting the text.
            data.setText(url.toString());
            const QPoint at = edit->rect().center();
            // The drag-enter event and the drop event are both sent directly. Each must be
            // accepted for a local file and refused for a web address.
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &enter);
            entered = enter.isAccepted();
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit, &drop);
            dropped = drop.isAccepted();
            after = edit->text();
            caret = edit->cursorPosition();
        });
        QCOMPARE(entered, local);
        QCOMPARE(dropped, local);
        QCOMPARE(after, local ? path : QString("typed by hand"));
        // A refused drop must leave the caret where it was put, at position 2.
        QCOMPARE(caret, local ? int(path.size()) : 2);
    }

    // InitInstance shows the dialog as the main window and returns FALSE once
    // it is cancelled; the main window is not left pointing at it.
    void initInstance() {
        bool mainWindowWasDialog = false;
        QString caption;
        // InitInstance runs the dialog modally, so the handler must be installed before calling
        // it.
        ModalHandler<QDialog> runner([&](QDialog& shown) {
            CWnd* main = AfxGetApp()->m_pMainWnd;
            mainWindowWasDialog = main != nullptr && WidgetOf(main) == &shown;
            // With no main window there is nothing to inspect or click, so the handler returns
            // without acting.
            if (main == nullptr) return;  // the handler closes the dialog
            caption = QString::fromStdString(main->GetWindowText());
            // Clicking Cancel ends the dialog, and the test expects InitInstance to then return
            // FALSE.
            QTest::mouseClick(Item(*main, IDCANCEL), Qt::LeftButton);
        });
        QCOMPARE(theTestApp.InitInstance(), FALSE);
        QVERIFY(runner.seen());
        QVERIFY(mainWindowWasDialog);
        QCOMPARE(caption, QString("Tempiro 0.99 by Oskel"));
        // After the dialog ends, m_pMainWnd must not keep pointing at the destroyed dialog.
        QCOMPARE(theTestApp.m_pMainWnd, nullptr);
    }

private:
    // URLs handed to viewFile. It is cleared before each use.
    QList<QUrl> m_viewed;
};

// QTEST_MAIN creates the QApplication and runs the slots in order. The moc include that follows is
// needed because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TempiroDlgTest)
#include "tempiro_dlg_test.moc"
