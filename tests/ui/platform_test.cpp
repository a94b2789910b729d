// The window framework layer on real widgets: message boxes, message maps, the
// base dialog's commands, file dialogs, the wait cursor, captions and texts.

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <string>
#include <vector>

#include "dialog_template.h"
#include "framework.h"
#include "modal_helper.h"
#include "qt_peer.h"
#include "widget_test.h"

using tempiro::test_support::ModalHandler;

// The test's application object: names come from the test executable.
CWinApp theTestApp;

namespace {

// The test's own resources, which the layer finds as it would find a
// program's: a dialog of three fields and two buttons, and a version record.
constexpr int IDD_TEST_DIALOG = 100;
// Identifiers of the three fields, in their order in the dialog: the command tests press Escape in
// the first, Enter in the second and Return in the last.
constexpr int IDC_FIRST_FIELD = 1000;
constexpr int IDC_SECOND_FIELD = 1001;
constexpr int IDC_LAST_FIELD = 1002;

namespace res {
using namespace tempiro::platform;

// The style of every edit field of the test dialog: a border, a place in the tab order, and text
// that scrolls sideways instead of stopping at the field's edge.
constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// clang-format off
constexpr DialogControl kControls[] = {
    {IDC_STATIC,       ControlKind::GroupBox,   "Fields", {7, 6, 148, 60},   BS_GROUPBOX},
    {IDC_FIRST_FIELD,  ControlKind::Edit,       "",       {11, 17, 137, 12}, kEdit},
    {IDC_SECOND_FIELD, ControlKind::Edit,       "",       {11, 32, 137, 12}, kEdit},
    {IDC_LAST_FIELD,   ControlKind::Edit,       "",       {11, 47, 137, 12}, kEdit},
    {IDOK,             ControlKind::PushButton, "OK",     {7, 80, 50, 14},   WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL,         ControlKind::PushButton, "Cancel", {105, 80, 50, 14}, WS_TABSTOP},
};
// clang-format on
constexpr DialogTemplate kDialogs[] = {
    {IDD_TEST_DIALOG,
     "Layer test",
     {0, 0, 162, 100},
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
     0,
     "MS Sans Serif",
     8,
     kControls},
};
constexpr VersionRecord kVersion = {"3, 1, 4, 1", "3, 1, 4, 1", 0x0409, 1252, {}};
// The whole resource module: the one dialog template and the version record; ProgramResources
// hands it to the layer.
constexpr ResourceModule kModule = {kDialogs, {}, {}, &kVersion};
}  // namespace res

// Two command targets whose maps chain: the derived map is searched first.
class BaseTarget : public CCmdTarget {
public:
    // Each handler appends its own label, so a test can tell which entry of the chained maps ran
    // and how many ran.
    std::vector<std::string> calls;

protected:
    void OnBaseOnly() { calls.push_back("base only"); }
    void OnShared() { calls.push_back("base shared"); }

    // Both classes have a handler named OnShared; the entry for 300 in each map names its own
    // class's function.
    DECLARE_MESSAGE_MAP()
};

// The base map: command 100 is found only here, and command 300 is found here only when the
// derived map has no entry for it.
BEGIN_MESSAGE_MAP(BaseTarget, CCmdTarget)
    ON_COMMAND(100, &BaseTarget::OnBaseOnly)
    ON_COMMAND(300, &BaseTarget::OnShared)
END_MESSAGE_MAP()

class DerivedTarget : public BaseTarget {
protected:
    void OnDerivedOnly() { calls.push_back("derived only"); }
    void OnShared() { calls.push_back("derived shared"); }

    DECLARE_MESSAGE_MAP()
};

// Searched before the base map: 200 answers only the BN_CLICKED code, and its entry for 300 stops
// the search before the base's entry is reached.
BEGIN_MESSAGE_MAP(DerivedTarget, BaseTarget)
    ON_BN_CLICKED(200, &DerivedTarget::OnDerivedOnly)
    ON_COMMAND(300, &DerivedTarget::OnShared)
END_MESSAGE_MAP()

// Sets LC_ALL for one test and puts the old locale back.
class LocaleScope {
public:
    // The old locale is copied into a string at once, because the text setlocale returns may be
    // overwritten by the next setlocale call.
    explicit LocaleScope(const char* name) : m_old(std::setlocale(LC_ALL, nullptr)) {
        m_ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    // Puts the old locale back even when a QVERIFY or QCOMPARE has left the test early, so a
    // failed test does not change the locale for the tests after it.
    ~LocaleScope() { std::setlocale(LC_ALL, m_old.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

// Counts the paint events of the widget it watches.
class PaintCounter : public QObject {
public:
    int count = 0;
    // Returns false, so the paint event still reaches the widget.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// How a test ends a dialog.
enum class DialogAction { ReturnKey, EnterKey, OkButton, EscapeKey, CancelButton, CloseBox };

// What a message box showed, taken while it is up, because the box is gone once AfxMessageBox
// returns.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
};

// `seen` is captured by reference and must outlive the handler. NoButton means "press Escape"; a
// button the box does not have is not clicked.
ModalHandler<QMessageBox> Answer(BoxSeen& seen, QMessageBox::StandardButton answer) {
    return ModalHandler<QMessageBox>([&seen, answer](QMessageBox& box) {
        seen = {box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                box.parentWidget()};
        if (answer == QMessageBox::NoButton) {  // the Escape key
            QTest::keyClick(&box, Qt::Key_Escape);
        } else if (QAbstractButton* button = box.button(answer)) {
            button->click();
        }
    });
}

}  // namespace

// The layer looks its dialogs and version record up through this function, so here it finds the
// test's own module.
const tempiro::platform::ResourceModule& tempiro::platform::ProgramResources() {
    return res::kModule;
}

class PlatformTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { tempiro::test_support::StartWidgetTests(); }

    void cleanup() { QVERIFY(tempiro::test_support::NoWindowLeft()); }

    // Names derived from the path of the test executable, such as its base name, which becomes the
    // application name.
    void applicationNames() {
        const QFileInfo executable(QCoreApplication::applicationFilePath());
        QCOMPARE(QString::fromStdString(theTestApp.m_strAppName), executable.completeBaseName());
        // PREFIX/bin/NAME has its help in PREFIX/share/NAME/help/NAME.html.
        const QString name = executable.completeBaseName();
        // Example: for /usr/bin/foo the help file is /usr/share/foo/help/foo.html; "/.." is
        // resolved by absoluteFilePath.
        QCOMPARE(QString::fromStdString(theTestApp.m_strHelpFilePath),
                 QFileInfo(executable.absolutePath() + "/..").absoluteFilePath() + "/share/" +
                     name + "/help/" + name + ".html");
        // The version record's "3, 1, 4, 1".
        QCOMPARE(QCoreApplication::applicationVersion(), QString("3.1.4.1"));
        // The id of the installed desktop entry, which desktops match windows by.
        QCOMPARE(QGuiApplication::desktopFileName(), QString("org.example.Tempiro"));
    }

    // Every row gives a message box type, the button the test answers with, and the icon, buttons
    // and return value it expects.
    void messageBox_data() {
        QTest::addColumn<UINT>("type");
        QTest::addColumn<int>("answer");  // a QMessageBox::StandardButton; NoButton: Escape
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("result");
        const int yesNo = QMessageBox::Yes | QMessageBox::No;
        // With no icon flag, and also with MB_ICONEXCLAMATION, the box is expected to show the
        // warning icon; only MB_ICONSTOP gives the critical icon.
        QTest::newRow("ok") << MB_OK << int(QMessageBox::Ok) << int(QMessageBox::Warning)
                            << int(QMessageBox::Ok) << IDOK;
        QTest::newRow("ok, stop icon")
            << (MB_OK | MB_ICONSTOP) << int(QMessageBox::Ok) << int(QMessageBox::Critical)
            << int(QMessageBox::Ok) << IDOK;
        QTest::newRow("yes/no, yes")
            << MB_YESNO << int(QMessageBox::Yes) << int(QMessageBox::Warning) << yesNo << IDYES;
        QTest::newRow("yes/no, no") << (MB_YESNO | MB_ICONEXCLAMATION) << int(QMessageBox::No)
                                    << int(QMessageBox::Warning) << yesNo << IDNO;
        // Escape on a Yes/No box is expected to return IDNO.
        QTest::newRow("yes/no, escape")
            << MB_YESNO << int(QMessageBox::NoButton) << int(QMessageBox::Warning) << yesNo << IDNO;
    }

    void messageBox() {
        QFETCH(UINT, type);
        QFETCH(int, answer);
        BoxSeen seen;
        auto handler = Answer(seen, static_cast<QMessageBox::StandardButton>(answer));
        // The two-line text tests that the newline reaches the box unchanged; the box's title is
        // expected to be the application name.
        const int result = AfxMessageBox("First line\nsecond line", type);
        QVERIFY(handler.seen());
        QCOMPARE(seen.title, QString::fromStdString(theTestApp.m_strAppName));
        QCOMPARE(seen.text, QString("First line\nsecond line"));
        QTEST(int(seen.icon), "icon");
        QTEST(int(seen.buttons), "buttons");
        QTEST(result, "result");
    }

    // While a dialog is the main window, message boxes belong to it.
    void messageBoxOwnedByMainWindow() {
        // Set as m_pMainWnd below, for the time of DoModal only, so that the box opened from
        // inside the dialog's handler gets the dialog widget as its parent.
        CDialog dialog(IDD_TEST_DIALOG);
        BoxSeen seen;
        QWidget* dialogWidget = nullptr;
        ModalHandler<QDialog> runner([&](QDialog& shown) {
            dialogWidget = &shown;
            // Set up before AfxMessageBox, which does not return until the box is closed, so the
            // handler has to be in place when the box opens.
            auto box = Answer(seen, QMessageBox::Ok);
            AfxMessageBox("owned");
        });
        theTestApp.m_pMainWnd = &dialog;
        dialog.DoModal();
        theTestApp.m_pMainWnd = nullptr;
        QVERIFY(runner.seen());
        QVERIFY(dialogWidget != nullptr);
        QCOMPARE(seen.parent, dialogWidget);
    }

    // The generic text is plain ASCII and so is expected to be the same in both locales; the
    // disk-full text has a non-ASCII letter and is expected to differ.
    void fileErrorTexts_data() {
        QTest::addColumn<UINT>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("generic")
            << AFX_IDP_FILE_GENERIC
            << "Ein unbekannter Fehler ist beim Zugriff auf /tmp/a b.txt aufgetreten.";
        QTest::newRow("disk full")
            << AFX_IDP_FILE_DISKFULL
            << "Beim Zugriff auf /tmp/a b.txt wurde ein voller Datenträger gemeldet.";
    }

    // The texts come in the locale's encoding, with the file filled in.
    void fileErrorTexts() {
        QFETCH(UINT, id);
        QFETCH(QString, expected);
        {
            // Each LocaleScope sits in its own block, so the first locale is restored before the
            // second one is set.
            LocaleScope utf8("C.UTF-8");
            QVERIFY(utf8.ok());
            QCOMPARE(AfxFormatString1(id, "/tmp/a b.txt"), expected.toStdString());
        }
        {
            LocaleScope c("C");
            // In the plain C locale the expected bytes are Latin-1: a non-ASCII letter takes one
            // byte there instead of two.
            QCOMPARE(AfxFormatString1(id, "/tmp/a b.txt"), expected.toLatin1().toStdString());
        }
    }

    void textConversion() {
        using tempiro::platform::FromQString;
        using tempiro::platform::ToQString;
        {
            LocaleScope utf8("C.UTF-8");
            QVERIFY(utf8.ok());
            // Under UTF-8 the two-byte sequences decode to the letters of the compared QString,
            // and FromQString gives the same bytes back.
            QCOMPARE(ToQString("Gr\xc3\xbc\xc3\x9f"
                               "e"),
                     QString::fromUtf8("Grüße"));
            QCOMPARE(FromQString(QString::fromUtf8("Grüße")), std::string("Gr\xc3\xbc\xc3\x9f"
                                                                          "e"));
            // A byte that is not valid UTF-8 becomes one replacement character and does not drop
            // the bytes around it.
            QCOMPARE(ToQString("a\xff"
                               "b"),
                     QString("a") + QChar(QChar::ReplacementCharacter) + "b");
        }
        {
            // Any byte string comes back unchanged through the plain C locale.
            LocaleScope c("C");
            // Every byte value from 1 to 255; byte 0 is left out.
            std::string all;
            for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
            QCOMPARE(FromQString(ToQString(all)), all);
        }
    }

    // Each row gives a command id, a notification code, whether OnCmdMsg handles it and the one
    // handler label it expects.
    void messageMapChain_data() {
        QTest::addColumn<UINT>("id");
        QTest::addColumn<UINT>("code");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("call");
        // An ON_COMMAND entry is expected to answer the BN_CLICKED code, as the rows for 100 and
        // 300 show.
        QTest::newRow("entry of the base") << 100u << BN_CLICKED << true << "base only";
        QTest::newRow("entry of the derived class") << 200u << BN_CLICKED << true << "derived only";
        QTest::newRow("derived entry hides the base's")
            << 300u << BN_CLICKED << true << "derived shared";
        QTest::newRow("no entry") << 400u << BN_CLICKED << false << "";
        // Id 200 has an entry only for BN_CLICKED, so code 1 finds nothing in either map.
        QTest::newRow("other notification code") << 200u << 1u << false << "";
    }

    void messageMapChain() {
        QFETCH(UINT, id);
        QFETCH(UINT, code);
        DerivedTarget target;
        QTEST(bool(target.OnCmdMsg(id, code)), "handled");
        QTEST(QString::fromStdString(target.calls.empty() ? "" : target.calls.front()), "call");
        // At most one handler runs: the search stops at the first entry that matches.
        QVERIFY(target.calls.size() <= 1);
    }

    // Every way of ending the dialog, and the result each one must give.
    void baseDialogCommands_data() {
        QTest::addColumn<DialogAction>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("Return in the last field") << DialogAction::ReturnKey << IDOK;
        // Enter in a middle field, like Return in the last one, is expected to act as the default
        // OK button, not as a move to the next field.
        QTest::newRow("Enter in a middle field") << DialogAction::EnterKey << IDOK;
        QTest::newRow("default button") << DialogAction::OkButton << IDOK;
        QTest::newRow("Escape") << DialogAction::EscapeKey << IDCANCEL;
        QTest::newRow("cancel button") << DialogAction::CancelButton << IDCANCEL;
        QTest::newRow("close box") << DialogAction::CloseBox << IDCANCEL;
    }

    // The framework's own OnOK and OnCancel end the dialog with IDOK and IDCANCEL.
    // The dialog must be gone when the action returns: the helper's own closing
    // afterwards would give IDCANCEL too.
    void baseDialogCommands() {
        QFETCH(DialogAction, action);
        CDialog dialog(IDD_TEST_DIALOG);
        bool closedByAction = false;
        ModalHandler<QDialog> runner([&](QDialog& shown) {
            // Looks up a control's widget through the dialog, so that keys and clicks reach the
            // widget the layer made for that identifier.
            auto widget = [&](int id) {
                return tempiro::platform::WidgetOf(dialog.GetDlgItem(id));
            };
            switch (action) {
                case DialogAction::ReturnKey:
                    QTest::keyClick(widget(IDC_LAST_FIELD), Qt::Key_Return);
                    break;
                case DialogAction::EnterKey:
                    QTest::keyClick(widget(IDC_SECOND_FIELD), Qt::Key_Enter);
                    break;
                case DialogAction::OkButton:
                    QTest::mouseClick(widget(IDOK), Qt::LeftButton);
                    break;
                case DialogAction::EscapeKey:
                    QTest::keyClick(widget(IDC_FIRST_FIELD), Qt::Key_Escape);
                    break;
                case DialogAction::CancelButton:
                    QTest::mouseClick(widget(IDCANCEL), Qt::LeftButton);
                    break;
                case DialogAction::CloseBox:
                    shown.close();
                    break;
            }
            // Read before the handler returns: only here can the test tell the action's own
            // closing from the helper's.
            closedByAction = !shown.isVisible();
        });
        const int result = dialog.DoModal();
        QVERIFY(runner.seen());
        QVERIFY(closedByAction);
        QTEST(result, "result");
    }

    // EM_SETSEL counts bytes of the locale's encoding, -1 being the end.
    void editSelectionInBytes_data() {
        // Each row gives EM_SETSEL's byte offsets and the cursor position and selected text
        // expected, counted in letters.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("selected");
        // The field's text is six letters in eight bytes, since the third and fourth letters take
        // two bytes each. Byte 4 lies after the third letter, so the caret is at letter 3; bytes 2
        // to 6 cover the two two-byte letters, letters 2 to 4.
        QTest::newRow("caret after a two-byte letter") << 4 << 4 << 3 << "";
        // Byte 9 lies past the eighth and last byte, so the caret stops at the end, letter 6.
        QTest::newRow("caret past the end") << 9 << 9 << 6 << "";
        QTest::newRow("two letters") << 2 << 6 << 4 << QString::fromUtf8("üß");
        QTest::newRow("all") << 0 << -1 << 6 << QString::fromUtf8("Grüße!");
    }

    void editSelectionInBytes() {
        QFETCH(int, start);
        QFETCH(int, end);
        // Set before the text goes in, so that both the text and the offsets are read as UTF-8.
        LocaleScope utf8("C.UTF-8");
        QVERIFY(utf8.ok());
        CDialog dialog(IDD_TEST_DIALOG);
        int cursor = -1;
        QString selected;
        ModalHandler<QDialog> runner([&](QDialog&) {
            dialog.SetDlgItemText(IDC_FIRST_FIELD,
                                  "Gr\xc3\xbc\xc3\x9f"
                                  "e!");
            CWnd* field = dialog.GetDlgItem(IDC_FIRST_FIELD);
            // The end offset goes in the LPARAM; -1 selects to the end of the text.
            field->SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
            auto* edit = qobject_cast<QLineEdit*>(tempiro::platform::WidgetOf(field));
            cursor = edit->cursorPosition();
            selected = edit->selectedText();
        });
        dialog.DoModal();
        QVERIFY(runner.seen());
        QTEST(cursor, "cursor");
        QTEST(selected, "selected");
    }

    // BeginWaitCursor is expected to set a wait cursor as the application's override cursor, and
    // EndWaitCursor to remove it, leaving no override cursor.
    void waitCursor() {
        CCmdTarget target;
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        target.BeginWaitCursor();
        QVERIFY(QGuiApplication::overrideCursor() != nullptr);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        target.EndWaitCursor();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // The caption the program sets is held at once; the window follows at a
    // bounded rate, repaints meanwhile, and ends on the last text.
    void captionFollowsAtBoundedRate() {
        CDialog dialog(IDD_TEST_DIALOG);
        std::string lastSet, heldAfterLoop;
        int lines = 0, heard = 0, titleChanges = 0;
        // Counts paints only during the busy loop; the filter is removed before the wait for the
        // title, so later paints do not count.
        PaintCounter paints;
        qint64 loopMs = 0;
        QString finalTitle;
        ModalHandler<QDialog> runner([&](QDialog& shown) {
            QObject::connect(&shown, &QWidget::windowTitleChanged, [&] { ++titleChanges; });
            dialog.GetPeer()->SetCaptionListener([&](const std::string&) { ++heard; });
            shown.installEventFilter(&paints);
            // A busy program that counts lines for a while, never returning to
            // the event loop.
            QElapsedTimer clock;
            clock.start();
            // Runs for ten caption intervals without returning to the event loop, calling
            // SetWindowText once on each pass.
            while (clock.elapsed() < 10 * tempiro::platform::WindowPeer::kCaptionIntervalMs) {
                // Asks for a repaint every hundred lines; paints.count of at least 2 shows that
                // the window repaints even though the loop never returns to the event loop.
                if (lines % 100 == 0) shown.update();
                lastSet = "Line " + std::to_string(++lines);
                dialog.SetWindowText(lastSet);
            }
            loopMs = clock.elapsed();
            // The caption read back at once must be the last one set, whatever the window shows
            // yet.
            heldAfterLoop = dialog.GetWindowText();
            shown.removeEventFilter(&paints);
            // The last text reaches the window once the program lets it: wait
            // for that push itself (the limit only bounds a failure).
            QTRY_COMPARE_WITH_TIMEOUT(shown.windowTitle(), QString::fromStdString(lastSet), 60000);
            finalTitle = shown.windowTitle();
        });
        dialog.DoModal();
        QVERIFY(runner.seen());
        QCOMPARE(heldAfterLoop, lastSet);
        // The listener hears every SetWindowText, one for each line, even though the window's
        // title changes far less often.
        QCOMPARE(heard, lines);
        QCOMPARE(finalTitle, QString::fromStdString(lastSet));
        // At most one title change per interval, with room for two more. Since the loop runs at
        // least ten intervals, twelve changes are always allowed.
        QVERIFY2(titleChanges <= loopMs / tempiro::platform::WindowPeer::kCaptionIntervalMs + 2,
                 qPrintable(QString("%1 changes in %2 ms").arg(titleChanges).arg(loopMs)));
        QVERIFY2(titleChanges >= 2, qPrintable(QString::number(titleChanges)));
        QVERIFY2(paints.count >= 2, qPrintable(QString::number(paints.count)));
    }

    // Each row gives the default extension, the name typed into the chooser and the file name the
    // chooser is expected to return.
    void fileDialogDefaultExtension_data() {
        QTest::addColumn<QString>("defaultExt");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("added to a bare name") << "txt"
                                              << "name"
                                              << "name.txt";
        QTest::newRow("a dot before it is fine") << ".txt"
                                                 << "name"
                                                 << "name.txt";
        // A typed name that already has an extension keeps it, even when it differs from the
        // default one.
        QTest::newRow("not added to a name with one") << "txt"
                                                      << "name.sub"
                                                      << "name.sub";
        QTest::newRow("empty adds nothing") << ""
                                            << "name"
                                            << "name";
    }

    void fileDialogDefaultExtension() {
        QFETCH(QString, defaultExt);
        QFETCH(QString, typed);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const std::string ext = defaultExt.toStdString();
        // The filter string is pairs of label and pattern separated by '|' and ended by "||"; the
        // combo box is expected to list only the labels.
        CFileDialog chooser(FALSE, ext.c_str(), nullptr, OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT,
                            "Text (*.txt)|*.txt|All files (*.*)|*.*||");
        QStringList filterLabels;
        ModalHandler<QFileDialog> handler([&](QFileDialog& shown) {
            // The chooser's own widgets are found by their object names; the file-name field is
            // filled in directly, without typing keys.
            if (auto* combo = shown.findChild<QComboBox*>("fileTypeCombo")) {
                for (int at = 0; at < combo->count(); ++at) filterLabels << combo->itemText(at);
            }
            shown.setDirectory(folder.path());
            shown.findChild<QLineEdit*>("fileNameEdit")->setText(typed);
            static_cast<QDialog&>(shown).accept();
        });
        QCOMPARE(chooser.DoModal(), IDOK);
        QVERIFY(handler.seen());
        QCOMPARE(filterLabels, QStringList({"Text (*.txt)", "All files (*.*)"}));
        QTEST(QFileInfo(QString::fromStdString(chooser.GetPathName())).fileName(), "chosen");
        // The chosen path lies in the folder the handler moved to, not in the process's current
        // folder.
        QCOMPARE(QFileInfo(QString::fromStdString(chooser.GetPathName())).absolutePath(),
                 QFileInfo(folder.path()).absoluteFilePath());
    }

    void fileDialogRefusesMissingFolder() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // OFN_PATHMUSTEXIST: a name in a subfolder that does not exist must be refused.
        CFileDialog chooser(FALSE, "", nullptr, OFN_PATHMUSTEXIST, "All files (*.*)|*.*||");
        BoxSeen seen;
        bool stayedOpen = false;
        ModalHandler<QFileDialog> handler([&](QFileDialog& shown) {
            shown.setDirectory(folder.path());
            shown.findChild<QLineEdit*>("fileNameEdit")->setText("no such folder/name.txt");
            // Set up before accept, because the refusal shows its message box during accept,
            // before accept returns.
            auto box = Answer(seen, QMessageBox::Ok);
            static_cast<QDialog&>(shown).accept();
            stayedOpen = shown.isVisible();
        });
        // The chooser stays open after the refusal; the helper then closes it, which gives
        // IDCANCEL.
        QCOMPARE(chooser.DoModal(), IDCANCEL);
        QVERIFY(handler.seen());
        QVERIFY(stayedOpen);
        QVERIFY2(seen.text.contains("no such folder"), qPrintable(seen.text));
    }
};

// Creates the application and runs the private slots in order, with initTestCase first and cleanup
// after each test, so no window is left over between tests.
QTEST_MAIN(PlatformTest)
#include "platform_test.moc"
