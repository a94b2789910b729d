#pragma once

// Driving modal windows from a widget test. Arm a handler before the call that
// opens the window: it polls until a visible modal window of type T is the
// active one, hands it to the test's action (which copies what the test wants
// to check and may answer it), and then closes it if the action did not. A
// watchdog closes whatever modal window is up when the expected one does not
// come, so a test fails instead of hanging. Check the results after the call
// that opened the window has returned.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tempiro::test_support {

inline constexpr int kModalTimeoutMs = 5000;

// Closes a modal window for good: the polite way first, then by force.
inline void CloseModal(QWidget* widget) {
    QPointer<QWidget> guard(widget);
    if (auto* dialog = qobject_cast<QDialog*>(widget)) {
        dialog->reject();
        if (guard && dialog->isVisible()) dialog->done(QDialog::Rejected);
    } else if (guard) {
        widget->close();
    }
}

template <class T>
class ModalHandler {
public:
    using Action = std::function<void(T&)>;

    explicit ModalHandler(Action action, int timeoutMs = kModalTimeoutMs)
        : m_action(std::move(action)), m_timeoutMs(timeoutMs) {
        m_clock.start();
        QTimer::singleShot(0, &m_context, [this] { Poll(); });
    }
    ModalHandler(const ModalHandler&) = delete;
    ModalHandler& operator=(const ModalHandler&) = delete;

    bool seen() const { return m_seen; }
    bool timedOut() const { return m_timedOut; }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* target = qobject_cast<T*>(modal); target != nullptr && target->isVisible()) {
            m_seen = true;
            QPointer<T> guard(target);
            m_action(*target);
            if (guard && guard->isVisible()) CloseModal(guard);
            return;
        }
        if (m_clock.elapsed() > m_timeoutMs) {
            m_timedOut = true;
            if (modal != nullptr) CloseModal(modal);
            return;
        }
        QTimer::singleShot(10, &m_context, [this] { Poll(); });
    }

    Action m_action;
    int m_timeoutMs;
    QElapsedTimer m_clock;
    QObject m_context;  // the pending poll dies with the handler
    bool m_seen = false;
    bool m_timedOut = false;
};

}  // namespace tempiro::test_support
