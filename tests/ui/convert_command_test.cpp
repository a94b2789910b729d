// "Do It !" on the real dialog: the five fields are typed, Enter is pressed in
// the offset field, and every message box is recorded and answered. Files are
// real, in a temporary folder that is the current directory of each test.
// The same program also runs under a German locale (see CMakeLists.txt).

#include "convert_command.h"

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <cstdlib>
#include <functional>

#include "modal_helper.h"
#include "qt_peer.h"
#include "resource.h"
#include "tempiro_app.h"
#include "tempiro_dlg.h"
#include "widget_test.h"

using tempiro::platform::WidgetOf;
using tempiro::test_support::ModalHandler;

CTempiroApp theTestApp;

namespace {

constexpr const char* kRefusal =
    "Ooopss ...\nPlease give me 2 frame rates and 2 different files ...";
constexpr const char* kCaption = "Tempiro 0.99 by Oskel";

// What a message box showed.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Answers every message box that comes up while it lives, the confirmation with
// `answer` and any other box with OK, and writes down what each showed. A
// watchdog runs while it waits: when no box has come for a generous while and
// a modal window other than `owner` holds the command (a box the answerer did
// not take, a window that is no box), it closes that window and the answerer
// reports that it timed out, so a box that never comes fails the test instead
// of hanging it. A command that is still working in `owner` is left to work.
class BoxAnswerer {
public:
    static constexpr int kWatchdogMs = tempiro::test_support::kModalTimeoutMs;

    BoxAnswerer(QMessageBox::StandardButton answer, const QWidget* owner,
                int watchdogMs = kWatchdogMs)
        : m_answer(answer), m_owner(owner) {
        m_watchdog.setSingleShot(true);
        m_watchdog.setInterval(watchdogMs);
        QObject::connect(&m_watchdog, &QTimer::timeout, &m_context, [this] { GiveUp(); });
        m_watchdog.start();
        Schedule();
    }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    bool timedOut() const { return m_timedOut; }

    QList<BoxSeen> boxes;

private:
    void Schedule() {
        QTimer::singleShot(5, &m_context, [this] { Poll(); });
    }
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible() && box != m_last) {
            m_last = box;
            m_watchdog.start();  // the next box has the whole while again
            boxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
            QAbstractButton* button = box->button(m_answer);
            if (button == nullptr) button = box->button(QMessageBox::Ok);
            if (button != nullptr) button->click();
            if (m_last && m_last->isVisible()) tempiro::test_support::CloseModal(box);
        }
        Schedule();
    }
    void GiveUp() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == m_owner) {
            m_watchdog.start();
            return;
        }
        m_timedOut = true;
        tempiro::test_support::CloseModal(modal);
    }

    QMessageBox::StandardButton m_answer;
    const QWidget* m_owner;
    QPointer<QMessageBox> m_last;
    QObject m_context;  // the pending poll and the watchdog die with the answerer
    QTimer m_watchdog;
    bool m_timedOut = false;
};

struct Fields {
    QString source;
    QString dest;
    QString sourceFps = "29.97";
    QString destFps = "23.976";
    QString offset;
    friend bool operator==(const Fields&, const Fields&) = default;
};

// Everything one command showed and left behind.
struct CommandSeen {
    bool dialogShown = false;
    bool answererTimedOut = false;  // the command waited on a window no box answered
    QList<BoxSeen> boxes;
    QStringList captionsHeard;    // every caption set during the command, in order
    bool busyAtEveryLine = true;  // the wait cursor was on whenever a line was announced
    QString captionAfter;         // the caption the dialog holds afterwards
    QString titleAfter;           // the one the window system has
    bool waitCursorAfter = true;
    bool openAfter = false;
    Fields fieldsAfter;
};

QLineEdit* Edit(const CWnd& dlg, int id) {
    return qobject_cast<QLineEdit*>(WidgetOf(dlg.GetDlgItem(id)));
}

// Types `fields` into a fresh dialog, presses Enter in the offset field and
// answers the confirmation with `answer`.
CommandSeen RunCommand(const Fields& fields, QMessageBox::StandardButton answer) {
    CTempiroDlg dlg;
    CommandSeen seen;
    ModalHandler<QDialog> runner([&](QDialog& shown) {
        seen.dialogShown = true;
        Edit(dlg, IDC_SOURCE_FILE)->setText(fields.source);
        Edit(dlg, IDC_DEST_FILE)->setText(fields.dest);
        Edit(dlg, IDC_SOURCE_FPS)->setText(fields.sourceFps);
        Edit(dlg, IDC_DEST_FPS)->setText(fields.destFps);
        Edit(dlg, IDC_FRAME_OFFSET)->setText(fields.offset);
        dlg.GetPeer()->SetCaptionListener([&](const std::string& caption) {
            const QString text = tempiro::platform::ToQString(caption);
            seen.captionsHeard << text;
            if (text.startsWith("Line ")) {
                const QCursor* cursor = QApplication::overrideCursor();
                if (cursor == nullptr || cursor->shape() != Qt::WaitCursor)
                    seen.busyAtEveryLine = false;
            }
        });
        {
            BoxAnswerer answerer(answer, &shown);
            Edit(dlg, IDC_FRAME_OFFSET)->setFocus();
            QTest::keyClick(Edit(dlg, IDC_FRAME_OFFSET), Qt::Key_Return);
            seen.boxes = answerer.boxes;
            seen.answererTimedOut = answerer.timedOut();
        }
        dlg.GetPeer()->SetCaptionListener(nullptr);
        seen.captionAfter = tempiro::platform::ToQString(dlg.GetWindowText());
        // The window system hears of a caption a little later at most.
        static_cast<void>(
            QTest::qWaitFor([&] { return shown.windowTitle() == seen.captionAfter; }, 1000));
        seen.titleAfter = shown.windowTitle();
        seen.waitCursorAfter = QApplication::overrideCursor() != nullptr;
        seen.openAfter = shown.isVisible();
        seen.fieldsAfter = {Edit(dlg, IDC_SOURCE_FILE)->text(), Edit(dlg, IDC_DEST_FILE)->text(),
                            Edit(dlg, IDC_SOURCE_FPS)->text(), Edit(dlg, IDC_DEST_FPS)->text(),
                            Edit(dlg, IDC_FRAME_OFFSET)->text()};
    });
    dlg.DoModal();
    if (seen.answererTimedOut)
        QTest::qFail("the command waited on a window that no message box answered", __FILE__,
                     __LINE__);
    return seen;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// LF and CR LF line ends, an empty line in the middle, a line without frames
// and a last line without a line end.
const QByteArray kSource =
    "{1001}{1011}Hello\n"
    "{2503}{2601}Second line\r\n"
    "\r\n"
    "{12346}{12401}After the empty line|two rows\n"
    "no frames here\n"
    "{57}{131}last line without line end";
constexpr int kSourceLines = 6;

// kSource from 29.97 to 23.976 FPS with `offset` added to every frame.
QByteArray ExpectedDestination(int offset) {
    auto pair = [offset](int start, int end) {
        return QByteArray("{") + QByteArray::number(start + offset) + "}{" +
               QByteArray::number(end + offset) + "}";
    };
    return pair(800, 808) + "Hello\r\n" + pair(2002, 2080) + "Second line\r\n" + "\r\n" +
           pair(9876, 9920) + "After the empty line|two rows\r\n" + "no frames here\r\n" +
           pair(45, 104) + "last line without line end\r\n";
}

QString DiskFull(const QString& path) {
    return QString::fromUtf8("Beim Zugriff auf %1 wurde ein voller Datenträger gemeldet.")
        .arg(path);
}

QString UnknownError(const QString& path) {
    return QString::fromUtf8("Ein unbekannter Fehler ist beim Zugriff auf %1 aufgetreten.")
        .arg(path);
}

}  // namespace

class ConvertCommandTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        tempiro::test_support::StartWidgetTests();
        // The German run must really have a comma as the decimal point, or it
        // proves nothing.
        const char* all = std::getenv("LC_ALL");
        if (all != nullptr && QByteArray(all).startsWith("de_DE")) {
            QVERIFY2(QByteArray(std::setlocale(LC_ALL, nullptr)).startsWith("de_DE"),
                     "the de_DE.UTF-8 locale is missing: scripts/install-deps generates it");
            QCOMPARE(*std::localeconv()->decimal_point, ',');
        }
        m_home = QDir::currentPath();
    }

    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_path = QFileInfo(m_folder->path()).canonicalFilePath();
        QVERIFY(QDir::setCurrent(m_path));
    }

    void cleanup() {
        QDir::setCurrent(m_home);
        m_folder.reset();
        QVERIFY(tempiro::test_support::NoWindowLeft());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // A modal window that no message box answers is closed by the answerer's
    // watchdog, which says so; one the owner holds is left open.
    void answererGivesUpOnAWindowThatIsNoBox() {
        QDialog owner;
        QDialog stray;
        bool ownerStillOpen = false;
        BoxAnswerer answerer(QMessageBox::Yes, &owner, 50);
        // Later than the watchdog's first firing, which finds the owner alone.
        QTimer::singleShot(100, &owner, [&] {
            ownerStillOpen = owner.isVisible();
            stray.exec();  // returns once the watchdog has closed it
            owner.accept();
        });
        owner.exec();
        QVERIFY(ownerStillOpen);
        QVERIFY(answerer.timedOut());
        QVERIFY(answerer.boxes.isEmpty());
    }

    void refused_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<QString>("sourceFps");
        QTest::addColumn<QString>("destFps");
        QTest::newRow("both paths empty, preset rates") << ""
                                                        << ""
                                                        << "29.97"
                                                        << "23.976";
        QTest::newRow("source path empty") << ""
                                           << "out.sub"
                                           << "29.97"
                                           << "23.976";
        QTest::newRow("destination path empty") << "a.txt"
                                                << ""
                                                << "29.97"
                                                << "23.976";
        QTest::newRow("source rate abc") << "a.txt"
                                         << "out.sub"
                                         << "abc"
                                         << "23.976";
        QTest::newRow("source rate 0") << "a.txt"
                                       << "out.sub"
                                       << "0"
                                       << "23.976";
        QTest::newRow("destination rate 0.0") << "a.txt"
                                              << "out.sub"
                                              << "29.97"
                                              << "0.0";
        QTest::newRow("destination rate -0") << "a.txt"
                                             << "out.sub"
                                             << "29.97"
                                             << "-0";
        QTest::newRow("source rate inf") << "a.txt"
                                         << "out.sub"
                                         << "inf"
                                         << "23.976";
        QTest::newRow("same path in other case") << "a.txt"
                                                 << "A.TXT"
                                                 << "29.97"
                                                 << "23.976";
    }

    // One message, nothing written, and the dialog as it was.
    void refused() {
        QFETCH(QString, source);
        QFETCH(QString, dest);
        QFETCH(QString, sourceFps);
        QFETCH(QString, destFps);
        QVERIFY(WriteAll("a.txt", kSource));
        const Fields fields{source, dest, sourceFps, destFps, ""};
        const CommandSeen seen = RunCommand(fields, QMessageBox::Yes);
        QVERIFY(seen.dialogShown);
        QCOMPARE(seen.boxes.size(), 1);
        QCOMPARE(seen.boxes[0].text, QString(kRefusal));
        QCOMPARE(seen.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(seen.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(seen.boxes[0].title, QString::fromStdString(theTestApp.m_strAppName));
        QCOMPARE(seen.captionsHeard, QStringList());
        QCOMPARE(seen.captionAfter, QString(kCaption));
        QVERIFY(seen.openAfter);
        QCOMPARE(seen.fieldsAfter, fields);
        QCOMPARE(QDir(m_path).entryList(QDir::Files), QStringList("a.txt"));
        QCOMPARE(ReadAll("a.txt"), kSource);
    }

    void confirmation_data() {
        QTest::addColumn<QString>("sourceFps");
        QTest::addColumn<QString>("destFps");
        QTest::addColumn<QString>("shownSource");
        QTest::addColumn<QString>("shownDest");
        QTest::newRow("trailing zero") << "29.970"
                                       << "25"
                                       << "29.97"
                                       << "25";
        QTest::newRow("beyond 15 digits") << "29.97"
                                          << "23.9760000000000001"
                                          << "29.97"
                                          << "23.976";
        QTest::newRow("negative rate passes") << "-25"
                                              << " 2.5d1 fps"
                                              << "-25"
                                              << "25";
        QTest::newRow("comma ends the number") << "29,97"
                                               << "1e-7"
                                               << "29"
                                               << "1e-07";
    }

    // The exact question; No leaves both files and the caption as they were.
    void confirmation() {
        QFETCH(QString, sourceFps);
        QFETCH(QString, destFps);
        QFETCH(QString, shownSource);
        QFETCH(QString, shownDest);
        QVERIFY(WriteAll("in.sub", kSource));
        QVERIFY(WriteAll("out.sub", "old contents\r\n"));
        const CommandSeen seen =
            RunCommand({"in.sub", "out.sub", sourceFps, destFps, "+5"}, QMessageBox::No);
        QCOMPARE(seen.boxes.size(), 1);
        QCOMPARE(
            seen.boxes[0].text,
            "Please confirm: Convert subtitle file in.sub with " + shownSource + " FPS to " +
                shownDest +
                " FPS into file out.sub ?\n"
                "There will be no checks, Destination file will be overwritten if it exists !\n"
                "I am to lazy to add dozens of checks for such a simple task ...\n"
                "Ah, by the way, each line has to start with two numbers, each enclosed in {} !");
        QCOMPARE(seen.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(seen.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(seen.boxes[0].title, QString::fromStdString(theTestApp.m_strAppName));
        QCOMPARE(seen.captionsHeard, QStringList());
        QCOMPARE(seen.captionAfter, QString(kCaption));
        QCOMPARE(seen.titleAfter, QString(kCaption));
        QVERIFY(seen.openAfter);
        QCOMPARE(ReadAll("in.sub"), kSource);
        QCOMPARE(ReadAll("out.sub"), QByteArray("old contents\r\n"));
    }

    void converts_data() {
        QTest::addColumn<QString>("offsetField");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("destinationExists");
        QTest::newRow("empty offset, new destination") << "" << 0 << false;
        QTest::newRow("offset +12 frames, destination overwritten") << "+12 frames" << 12 << true;
        QTest::newRow("offset -3") << "-3" << -3 << false;
    }

    // Yes converts the whole file; the caption counts the lines under the wait
    // cursor and comes back; no message; the fields stay for the next run.
    void converts() {
        QFETCH(QString, offsetField);
        QFETCH(int, offset);
        QFETCH(bool, destinationExists);
        QVERIFY(WriteAll("in.sub", kSource));
        if (destinationExists) QVERIFY(WriteAll("out.sub", QByteArray(10000, 'x')));
        const Fields fields{"in.sub", "out.sub", "29.97", "23.976", offsetField};
        const CommandSeen seen = RunCommand(fields, QMessageBox::Yes);
        QCOMPARE(seen.boxes.size(), 1);  // the confirmation only
        QCOMPARE(ReadAll("out.sub"), ExpectedDestination(offset));
        QCOMPARE(ReadAll("in.sub"), kSource);
        // The run reports a block of lines at a time: the caption counts up
        // through some of the numbers, in order, to the last line's.
        QVERIFY(seen.captionsHeard.size() >= 2);
        QCOMPARE(seen.captionsHeard.back(), QString(kCaption));
        QCOMPARE(seen.captionsHeard[seen.captionsHeard.size() - 2],
                 QString("Line %1").arg(kSourceLines + 1));
        for (qsizetype i = 0; i + 1 < seen.captionsHeard.size(); ++i) {
            QVERIFY(seen.captionsHeard[i].startsWith("Line "));
            if (i > 0)
                QVERIFY(seen.captionsHeard[i].mid(5).toInt() >
                        seen.captionsHeard[i - 1].mid(5).toInt());
        }
        QVERIFY(seen.busyAtEveryLine);
        QVERIFY(!seen.waitCursorAfter);
        QCOMPARE(seen.captionAfter, QString(kCaption));
        QCOMPARE(seen.titleAfter, QString(kCaption));
        QVERIFY(seen.openAfter);
        QCOMPARE(seen.fieldsAfter, fields);
    }

    void rewritesRateLine_data() {
        QTest::addColumn<QByteArray>("rateLine");
        QTest::addColumn<QString>("offsetField");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("{1}{1}29.970")
            << QByteArray("{1}{1}29.970\n") << "" << 0 << QByteArray("{1}{1}23.976\r\n");
        QTest::newRow("{1}{1}29.970, offset +12 frames")
            << QByteArray("{1}{1}29.970\n") << "+12 frames" << 12 << QByteArray("{1}{1}23.976\r\n");
        QTest::newRow("{0}{0}29,970 with text after it")
            << QByteArray("{0}{0}29,970 movie info: XVID\r\n") << "" << 0
            << QByteArray("{1}{1}23.976 movie info: XVID\r\n");
    }

    // A file that declares its rate plays at the destination rate afterwards:
    // the dialog rewrites the declaration instead of retiming it as a
    // subtitle (which once gave "{0}{0}29.970", still read as 29.97 fps).
    void rewritesRateLine() {
        QFETCH(QByteArray, rateLine);
        QFETCH(QString, offsetField);
        QFETCH(int, offset);
        QFETCH(QByteArray, written);
        QVERIFY(WriteAll("in.sub", rateLine + kSource));
        const CommandSeen seen =
            RunCommand({"in.sub", "out.sub", "29.97", "23.976", offsetField}, QMessageBox::Yes);
        QCOMPARE(seen.boxes.size(), 1);  // the confirmation only
        QCOMPARE(ReadAll("out.sub"), written + ExpectedDestination(offset));
        QCOMPARE(ReadAll("in.sub"), rateLine + kSource);
    }

    void failure_data() {
        // The current directory, "" for the test's own; "%1" in a path stands for
        // the test's folder.
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::newRow("missing source")
            << ""
            << "missing.sub"
            << "out.sub"
            << "Could not open sourcefile !" << int(QMessageBox::Warning);
        QTest::newRow("source is a folder")
            << ""
            << "."
            << "out.sub"
            << "Could not open sourcefile !" << int(QMessageBox::Warning);
        QTest::newRow("destination in a missing folder")
            << ""
            << "in.sub"
            << "no such folder/out.sub"
            << "Could not open destinationfile !" << int(QMessageBox::Warning);
        QTest::newRow("destination is the source under another name")
            << ""
            << "in.sub"
            << "./in.sub"
            << "Could not open destinationfile !" << int(QMessageBox::Warning);
        QTest::newRow("destination on a full disk")
            << ""
            << "in.sub"
            << "/dev/full" << DiskFull("/dev/full") << int(QMessageBox::Critical);
        QTest::newRow("full disk, relative path")
            << "/dev"
            << "%1/in.sub"
            << "./full" << DiskFull("/dev/full") << int(QMessageBox::Critical);
        QTest::newRow("source unreadable part-way")
            << "/proc"
            << "self/mem"
            << "%1/out.sub" << UnknownError("/proc/self/mem") << int(QMessageBox::Critical);
    }

    // Each failure ends in its own message with its icon and, for the German
    // texts, the full path; the source stays as it was and the caption and
    // the cursor come back.
    void failure() {
        QFETCH(QString, folder);
        QFETCH(QString, source);
        QFETCH(QString, dest);
        QFETCH(QString, message);
        QFETCH(int, icon);
        QVERIFY(WriteAll("in.sub", kSource));
        if (!folder.isEmpty()) QVERIFY(QDir::setCurrent(folder));
        auto inFolder = [this](QString text) { return text.replace("%1", m_path); };
        const CommandSeen seen =
            RunCommand({inFolder(source), inFolder(dest), "29.97", "23.976", ""}, QMessageBox::Yes);
        QVERIFY(QDir::setCurrent(m_path));
        QCOMPARE(seen.boxes.size(), 2);
        QVERIFY(seen.boxes[0].text.startsWith("Please confirm: "));
        QCOMPARE(seen.boxes[1].text, inFolder(message));
        QCOMPARE(int(seen.boxes[1].icon), icon);
        QCOMPARE(seen.boxes[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(seen.boxes[1].title, QString::fromStdString(theTestApp.m_strAppName));
        QVERIFY(!seen.waitCursorAfter);
        QCOMPARE(seen.captionAfter, QString(kCaption));
        QCOMPARE(seen.titleAfter, QString(kCaption));
        QVERIFY(seen.openAfter);
        QCOMPARE(ReadAll("in.sub"), kSource);
    }

    // A write beyond the file size limit fails like one on a full disk: the
    // same message, the old destination kept, nothing beside it, and the
    // program goes on (SIGXFSZ at its default would have ended it).
    void fileSizeLimit() {
        QVERIFY(WriteAll("in.sub", kSource));
        QVERIFY(WriteAll("out.sub", "the previous file\r\n"));
        const auto listing = [this] {
            return QDir(m_path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        const QStringList before = listing();
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const rlimit small{16, saved.rlim_max};
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const CommandSeen seen =
            RunCommand({"in.sub", "out.sub", "29.97", "23.976", ""}, QMessageBox::Yes);
        setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(seen.boxes.size(), 2);
        QCOMPARE(seen.boxes[1].text, DiskFull(m_path + "/out.sub"));
        QCOMPARE(int(seen.boxes[1].icon), int(QMessageBox::Critical));
        QCOMPARE(ReadAll("out.sub"), QByteArray("the previous file\r\n"));
        QCOMPARE(ReadAll("in.sub"), kSource);
        QCOMPARE(listing(), before);
    }

    // The same command twice in a row works the same: nothing of the first
    // run is left over.
    void repeatsAtOnce() {
        QVERIFY(WriteAll("in.sub", kSource));
        for (int run = 0; run < 2; ++run) {
            const CommandSeen seen =
                RunCommand({"in.sub", "out.sub", "29.97", "23.976", ""}, QMessageBox::Yes);
            QCOMPARE(seen.boxes.size(), 1);
            QVERIFY(seen.captionsHeard.size() >= 2);
            QCOMPARE(seen.captionsHeard[seen.captionsHeard.size() - 2],
                     QString("Line %1").arg(kSourceLines + 1));
            QCOMPARE(ReadAll("out.sub"), ExpectedDestination(0));
        }
    }

private:
    QString m_home;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;  // the temporary folder, canonical
};

QTEST_MAIN(ConvertCommandTest)
#include "convert_command_test.moc"
