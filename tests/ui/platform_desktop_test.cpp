// How the window layer behaves towards the desktop, on the program's own dialog
// template: no settings file read or written by the file choosers, Alt with a
// letter typing nothing, and message boxes and choosers in the dialog's font
// and style with text-only buttons and columns that fit.
//
// The test makes a fresh home folder of its own before the toolkit starts, so
// that anything the toolkit would keep there shows up.

#include <unistd.h>  // truncate

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "framework.h"
#include "modal_helper.h"
#include "qt_peer.h"
#include "resource.h"
#include "widget_test.h"

using tempiro::test_support::ModalHandler;

CWinApp theTestApp;

namespace {

QTemporaryDir* g_home = nullptr;

// Every file under the fresh home folder, the test's runtime folder excepted.
QStringList FilesUnderHome() {
    QStringList files;
    QDirIterator it(g_home->path(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!file.contains(QStringLiteral("/runtime/"))) files << file;
    }
    return files;
}

constexpr int kEditFields[] = {IDC_SOURCE_FILE, IDC_DEST_FILE, IDC_SOURCE_FPS, IDC_DEST_FPS,
                               IDC_FRAME_OFFSET};

// Runs the program's main dialog as the main window and calls `action` on it
// while it is up; the dialog is closed afterwards.
void WithMainDialog(const std::function<void(CDialog&, QDialog&)>& action) {
    CDialog dialog(IDD_TEMPIRO_DIALOG);
    ModalHandler<QDialog> runner([&](QDialog& shown) {
        action(dialog, shown);
        shown.done(IDCANCEL);
    });
    theTestApp.m_pMainWnd = &dialog;
    dialog.DoModal();
    theTestApp.m_pMainWnd = nullptr;
    QVERIFY(runner.seen());
}

QLineEdit* Edit(CDialog& dialog, int id) {
    return qobject_cast<QLineEdit*>(tempiro::platform::WidgetOf(dialog.GetDlgItem(id)));
}

// What a test wants to know about a window's look.
struct Look {
    QFont font;
    const QStyle* style = nullptr;
    QStringList buttonsWithIcons;
};

Look LookOf(const QWidget& window) {
    Look look{window.font(), window.style(), {}};
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->isVisible() && !button->icon().isNull())
            look.buttonsWithIcons << button->text();
    }
    return look;
}

void CompareLook(const Look& look, const QFont& dialogFont) {
    QCOMPARE(look.font.family(), dialogFont.family());
    QCOMPARE(look.font.pointSize(), dialogFont.pointSize());
    QCOMPARE(look.style, QApplication::style());
    QCOMPARE(look.style, tempiro::platform::LayerStyle());
    QVERIFY2(look.buttonsWithIcons.isEmpty(), qPrintable(look.buttonsWithIcons.join(", ")));
}

}  // namespace

class PlatformDesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { tempiro::test_support::StartWidgetTests(); }

    void cleanup() { QVERIFY(tempiro::test_support::NoWindowLeft()); }

    // Both choosers, chosen from and cancelled: nothing appears in the home
    // folder, where the toolkit keeps its QtProject.conf.
    void choosersWriteNoSettings() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString existing = folder.filePath("movie.sub");
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        struct Run {
            BOOL open;
            DWORD flags;
            bool accept;
        };
        const Run runs[] = {
            {TRUE, OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, true},
            {TRUE, OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST, false},
            {FALSE, OFN_EXPLORER | OFN_PATHMUSTEXIST, true},
            {FALSE, OFN_EXPLORER | OFN_PATHMUSTEXIST, false},
        };
        for (const Run& run : runs) {
            CFileDialog chooser(run.open, "", run.open ? nullptr : "NewSubTitle.txt", run.flags,
                                "All files (*.*)|*.*||");
            ModalHandler<QFileDialog> handler([&](QFileDialog& shown) {
                shown.setDirectory(folder.path());
                if (!run.accept) return;  // the handler closes it: cancelled
                shown.selectFile(run.open ? existing : folder.filePath("new.sub"));
                static_cast<QDialog&>(shown).accept();
            });
            QCOMPARE(chooser.DoModal(), run.accept ? IDOK : IDCANCEL);
            QVERIFY(handler.seen());
        }
        QCOMPARE(FilesUnderHome(), QStringList());
    }

    // A settings file left by another program of the toolkit does not take the
    // chooser to the folder it remembers.
    void choosersReadNoSettings() {
        QTemporaryDir remembered;
        QVERIFY(remembered.isValid());
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + "/QtProject.conf";
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QString url = QUrl::fromLocalFile(remembered.path()).toString();
        file.write(("[FileDialog]\nhistory=" + url + "\nlastVisited=" + url + "\n").toUtf8());
        file.close();

        CFileDialog chooser(TRUE, "", nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST,
                            "All files (*.*)|*.*||");
        QString startedIn;
        QStringList history;
        ModalHandler<QFileDialog> handler([&](QFileDialog& shown) {
            startedIn = shown.directory().absolutePath();
            history = shown.history();
        });
        QCOMPARE(chooser.DoModal(), IDCANCEL);
        QVERIFY(handler.seen());
        QFile::remove(config);
        QVERIFY(startedIn != QDir(remembered.path()).absolutePath());
        QVERIFY2(!history.join('\n').contains(remembered.path()), qPrintable(history.join(", ")));
    }

    // Alt with any letter, also with Shift, changes no field and sets off
    // nothing; the same letters without Alt are typed.
    void altLettersTypeNothing() {
        WithMainDialog([](CDialog& dialog, QDialog& shown) {
            for (const int id : kEditFields) {
                QLineEdit* edit = Edit(dialog, id);
                QVERIFY(edit != nullptr);
                edit->setFocus();
                edit->setText("typed");
                for (char letter = 'a'; letter <= 'z'; ++letter) {
                    const auto key = Qt::Key(Qt::Key_A + (letter - 'a'));
                    QTest::keyClick(edit, key, Qt::AltModifier);
                    QTest::keyClick(edit, key, Qt::AltModifier | Qt::ShiftModifier);
                    QTest::keyClick(edit, letter, Qt::AltModifier);
                }
                QCOMPARE(edit->text(), QString("typed"));
                QCOMPARE(QApplication::activeModalWidget(), &shown);
                QVERIFY(shown.isVisible());
                QTest::keyClicks(edit, "xy");
                QCOMPARE(edit->text(), QString("typedxy"));
            }
        });
    }

    // A mnemonic is found before the key reaches the field.
    void altMnemonicStillWorks() {
        WithMainDialog([](CDialog& dialog, QDialog& shown) {
            auto* button = new QPushButton("&Go", &shown);
            button->show();
            bool clicked = false;
            QObject::connect(button, &QPushButton::clicked, [&] { clicked = true; });
            shown.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&shown));
            QLineEdit* edit = Edit(dialog, IDC_SOURCE_FILE);
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_G, Qt::AltModifier);
            QTRY_VERIFY(clicked);  // a mnemonic clicks the button a moment later
            QCOMPARE(edit->text(), QString());
        });
    }

    void messageBoxLooksLikeTheDialog() {
        Look look;
        QFont dialogFont;
        WithMainDialog([&](CDialog&, QDialog& shown) {
            dialogFont = shown.font();
            ModalHandler<QMessageBox> box([&](QMessageBox& message) { look = LookOf(message); });
            AfxMessageBox("Convert?", MB_YESNO);
            QVERIFY(box.seen());
        });
        CompareLook(look, dialogFont);
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
    }

    // The chooser in the dialog's look, its columns as wide as what they show:
    // a size of over a hundred MiB, a type and a date with the time.
    void chooserLooksLikeTheDialog() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray big = QFile::encodeName(folder.filePath("a film of two hours.sub"));
        QFile(QString::fromLocal8Bit(big)).open(QIODevice::WriteOnly);
        QCOMPARE(::truncate(big.constData(), 111 * 1024 * 1024 + 512 * 1024), 0);  // sparse

        Look look;
        QFont dialogFont;
        QStringList clipped;
        WithMainDialog([&](CDialog& dialog, QDialog& shown) {
            dialogFont = shown.font();
            CFileDialog chooser(TRUE, "", nullptr, OFN_EXPLORER | OFN_FILEMUSTEXIST,
                                "All files (*.*)|*.*||", &dialog);
            ModalHandler<QFileDialog> handler([&](QFileDialog& files) {
                files.setDirectory(folder.path());
                look = LookOf(files);
                auto* view = files.findChild<QTreeView*>("treeView");
                QVERIFY(view != nullptr);
                QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 1);
                // The size and the date come a moment after the name.
                const QModelIndex size = view->model()->index(0, 1, view->rootIndex());
                QTRY_VERIFY(size.data().toString().contains("MiB"));
                for (int column = 0; column < view->header()->count(); ++column) {
                    const int needed =
                        static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column);
                    const int width = view->header()->sectionSize(column);
                    if (width < needed) {
                        clipped
                            << QString("%1 (%2 < %3)")
                                   .arg(
                                       view->model()->headerData(column, Qt::Horizontal).toString())
                                   .arg(width)
                                   .arg(needed);
                    }
                }
            });
            chooser.DoModal();
            QVERIFY(handler.seen());
        });
        CompareLook(look, dialogFont);
        QVERIFY2(clipped.isEmpty(), qPrintable("clipped: " + clipped.join(", ")));
    }
};

// A home folder of the test's own, set before the toolkit reads it.
int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + "/tempiro-home-XXXXXX");
    if (!home.isValid()) return EXIT_FAILURE;
    g_home = &home;
    const QByteArray path = QFile::encodeName(home.path());
    QDir(home.path()).mkpath("config");
    setenv("HOME", path.constData(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (path + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (path + "/cache").constData(), 1);
    setenv("XDG_STATE_HOME", (path + "/state").constData(), 1);
    QApplication application(argc, argv);
    PlatformDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "platform_desktop_test.moc"
