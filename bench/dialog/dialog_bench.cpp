// The conversion through the real dialog against tempiro-cli on the same file,
// and how often the caption reaches the window system while the dialog counts
// lines.
//
//   tempiro-dialog-bench CLI SOURCE DEST_FOLDER [RUNS]
//
// One modal dialog is shown (offscreen unless a platform is chosen); each
// round runs tempiro-cli SOURCE DEST_FOLDER/cli.sub as a child process, then
// types the same request into the dialog and sends "Do It !" (IDOK, OnOK)
// with the confirmation answered Yes at once, writing DEST_FOLDER/dialog.sub.
// The dialog's time runs from the Yes to the end of the command (conversion,
// caption restored), the time a user waits for; the time with the showing of
// the confirmation box is given beside it. The two programs
// alternate, so a busy machine slows both alike; medians are reported. Each
// destination is removed and the disk synced before its run. A caption push is
// a window-title change of the dialog's widget, the layer's real call into the
// window system, not the caption the program holds.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modal_helper.h"
#include "qt_peer.h"
#include "resource.h"
#include "tempiro_dlg.h"

extern char** environ;

CWinApp theBenchApp("tempiro-dialog-bench");

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Prepare(const std::string& dest) {
    std::remove(dest.c_str());
    sync();
}

// One run of tempiro-cli; negative when it failed.
double RunCli(const std::string& cli, const std::string& source, const std::string& dest) {
    Prepare(dest);
    std::vector<char*> argv = {const_cast<char*>(cli.c_str()), const_cast<char*>(source.c_str()),
                               const_cast<char*>(dest.c_str()), nullptr};
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, cli.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    const double seconds = Seconds(Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Counts the caption changes that reach the window system, and the longest
// time between two of them.
class TitleWatcher : public QObject {
public:
    int pushes = 0;
    Clock::duration longestGap{};

    void Start() {
        pushes = 0;
        longestGap = {};
        m_last = Clock::now();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowTitleChange) {
            const Clock::time_point now = Clock::now();
            longestGap = std::max(longestGap, now - m_last);
            m_last = now;
            ++pushes;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Clock::time_point m_last;
};

struct DialogRun {
    double seconds = -1;       // from the Yes to the end of the command
    double wholeSeconds = -1;  // from "Do It !" on, the confirmation box included
    double pushesPerSecond = 0;
    double longestGapSeconds = 0;
};

// One "Do It !" in the shown dialog, the confirmation answered Yes.
DialogRun RunDialog(CTempiroDlg& dlg, TitleWatcher& watcher, const std::string& source,
                    const std::string& dest) {
    Prepare(dest);
    dlg.SetDlgItemText(IDC_SOURCE_FILE, source);
    dlg.SetDlgItemText(IDC_DEST_FILE, dest);
    bool confirmed = false;
    Clock::time_point answered;
    tempiro::test_support::ModalHandler<QMessageBox> answer([&](QMessageBox& box) {
        if (QAbstractButton* yes = box.button(QMessageBox::Yes)) {
            confirmed = true;
            answered = Clock::now();
            yes->click();
        }
    });
    const Clock::time_point start = Clock::now();
    watcher.Start();
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    const Clock::time_point end = Clock::now();
    if (!confirmed) return {};
    const double seconds = Seconds(end - answered);
    return {seconds, Seconds(end - start), watcher.pushes / seconds, Seconds(watcher.longestGap)};
}

// The host's share of a run: announcing a million lines with nothing else to do.
double ProgressNanoseconds(CTempiroDlg& dlg) {
    constexpr int kCalls = 1000000;
    const std::string caption = dlg.GetWindowText();
    const Clock::time_point start = Clock::now();
    for (int line = 2; line < kCalls + 2; ++line) dlg.ShowProgress(line);
    const double seconds = Seconds(Clock::now() - start);
    dlg.SetWindowText(caption);
    return seconds * 1e9 / kCalls;
}

bool SameFile(const std::string& a, const std::string& b) {
    QFile left(QString::fromStdString(a));
    QFile right(QString::fromStdString(b));
    if (!left.open(QIODevice::ReadOnly) || !right.open(QIODevice::ReadOnly)) return false;
    if (left.size() != right.size() || left.size() == 0) return false;
    while (!left.atEnd()) {
        if (left.read(1 << 20) != right.read(1 << 20)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: tempiro-dialog-bench CLI SOURCE DEST_FOLDER [RUNS]\n", stderr);
        return 2;
    }
    const std::string cli = argv[1];
    const std::string source = argv[2];
    const std::string cliDest = std::string(argv[3]) + "/cli.sub";
    const std::string dialogDest = std::string(argv[3]) + "/dialog.sub";
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication application(argc, argv);
    tempiro::platform::InitApplication();

    std::vector<double> cliSeconds, dialogSeconds, wholeSeconds, pushRates, gaps, progressNs;
    bool failed = false;
    CTempiroDlg dlg;
    TitleWatcher watcher;
    tempiro::test_support::ModalHandler<QDialog> bench(
        [&](QDialog& shown) {
            shown.installEventFilter(&watcher);
            // One round of each first, untimed: caches and the dialog warm up.
            for (int round = -1; round < runs && !failed; ++round) {
                const double cliRun = RunCli(cli, source, cliDest);
                const DialogRun dialogRun = RunDialog(dlg, watcher, source, dialogDest);
                if (cliRun < 0 || dialogRun.seconds < 0 || !SameFile(cliDest, dialogDest)) {
                    std::fprintf(stderr, "tempiro-dialog-bench: round %d failed\n", round);
                    failed = true;
                }
                if (round < 0) continue;
                progressNs.push_back(ProgressNanoseconds(dlg));
                cliSeconds.push_back(cliRun);
                dialogSeconds.push_back(dialogRun.seconds);
                wholeSeconds.push_back(dialogRun.wholeSeconds);
                pushRates.push_back(dialogRun.pushesPerSecond);
                gaps.push_back(dialogRun.longestGapSeconds);
                std::printf(
                    "round %d: tempiro-cli %.3f s, dialog %.3f s after Yes (%.3f s with the "
                    "confirmation box), %.1f caption pushes/s\n",
                    round + 1, cliRun, dialogRun.seconds, dialogRun.wholeSeconds,
                    dialogRun.pushesPerSecond);
            }
            shown.removeEventFilter(&watcher);
        },
        24 * 60 * 60 * 1000);
    dlg.DoModal();
    std::remove(cliDest.c_str());
    std::remove(dialogDest.c_str());
    if (failed || cliSeconds.empty()) return 1;

    const double cliMedian = Median(cliSeconds);
    const double dialogMedian = Median(dialogSeconds);
    std::printf("tempiro-cli median: %.3f s\n", cliMedian);
    std::printf("dialog median (after Yes): %.3f s\n", dialogMedian);
    std::printf("dialog / tempiro-cli: %.2f\n", dialogMedian / cliMedian);
    std::printf("dialog with the confirmation box / tempiro-cli: %.2f\n",
                Median(wholeSeconds) / cliMedian);
    std::printf("caption pushes per second (median): %.1f\n", Median(pushRates));
    std::printf("ShowProgress alone (median): %.1f ns per line\n", Median(progressNs));
    std::printf("longest time without a caption push (median): %.0f ms\n", Median(gaps) * 1000);
    return 0;
}
