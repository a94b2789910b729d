#pragma once

// The start and the end of every widget test, the same in each test class:
//   void initTestCase() { tempiro::test_support::StartWidgetTests(); }
//   void cleanup() { QVERIFY(tempiro::test_support::NoWindowLeft()); }

#include <QApplication>
#include <QWidget>
#include <QtTest>

#include "qt_peer.h"

namespace tempiro::test_support {

// Non-native file dialogs, which a test can find and drive, and the layer's
// application set up as the program's is.
inline void StartWidgetTests() {
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    tempiro::platform::InitApplication();
}

// Waits a few seconds for every window to close; false when one stays, which
// would otherwise show up as a failure of the next test.
inline bool NoWindowLeft() {
    return QTest::qWaitFor([] { return QApplication::topLevelWidgets().isEmpty(); });
}

}  // namespace tempiro::test_support
