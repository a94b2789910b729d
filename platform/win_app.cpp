#include "win_app.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QUrl>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "locale_code_page.h"
#include "qt_peer.h"

namespace tempiro::platform {
namespace {

CWinApp* g_app = nullptr;
tempiro::CodePage g_codePage;
bool g_fontLoaded = false;

// The layer's own resource set.
constexpr StringResource kLayerStrings[] = {
    {AFX_IDP_FILE_GENERIC, "Ein unbekannter Fehler ist beim Zugriff auf %1 aufgetreten."},
    {AFX_IDP_FILE_DISKFULL, "Beim Zugriff auf %1 wurde ein voller Datenträger gemeldet."},
    {AFX_IDP_HELP_MISSING, "Die Hilfedatei %1 wurde nicht gefunden."},
    {AFX_IDP_FAILED_MEMORY_ALLOC, "Nicht genügend Arbeitsspeicher."},
};

// Loaded icons live until the toolkit's application goes away.
std::map<int, std::unique_ptr<Icon>>& LoadedIcons() {
    static std::map<int, std::unique_ptr<Icon>> icons;
    return icons;
}

void ReleaseIcons() { LoadedIcons().clear(); }

bool HasDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

constexpr const char* kNoDisplay =
    "The Tempiro window needs a graphical display and none could be reached "
    "(check DISPLAY or WAYLAND_DISPLAY); tempiro-cli converts subtitle files without one.\n";

// A display that is named but cannot be reached ends in the toolkit's fatal
// error while the application object is made; then the same one sentence is
// all the user sees. Messages of a start-up that works are passed on after it.
struct HeldMessage {
    QtMsgType type;
    QString category;
    QString text;
};
QtMessageHandler g_previousHandler = nullptr;
std::vector<HeldMessage> g_heldMessages;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplay, stderr);
        std::_Exit(EXIT_FAILURE);
    }
    g_heldMessages.push_back({type, QString::fromUtf8(context.category), message});
}

void ReplayStartupMessages() {
    qInstallMessageHandler(g_previousHandler);
    for (const HeldMessage& held : g_heldMessages) {
        const QByteArray category = held.category.toUtf8();
        const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        qt_message_output(held.type, context, held.text);
    }
    g_heldMessages.clear();
}

// The program keeps no settings, but the toolkit's file dialogs do: they read
// and write the "QtProject" settings file (folder history, last folder, column
// widths) and cannot be told not to. Its place is moved to a folder that
// cannot exist, so nothing is found there and nothing is kept.
void ForgetToolkitSettings() {
    const QString nowhere = QStringLiteral("/dev/null");
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, nowhere);
        QSettings::setPath(format, QSettings::SystemScope, nowhere);
    }
}

// The help document of the program NAME installed as PREFIX/bin/NAME is
// PREFIX/share/doc/NAME/NAME.html; the build puts a copy at the same place
// relative to the executable in the build tree.
QString HelpDocumentOf(const QFileInfo& executable) {
    const QString name = executable.completeBaseName();
    return QDir::cleanPath(executable.absolutePath() + QStringLiteral("/../share/doc/") + name +
                           QLatin1Char('/') + name + QStringLiteral(".html"));
}

}  // namespace

void InitApplication() {
    std::setlocale(LC_ALL, "");
    g_codePage = tempiro::LocaleCodePage();

    if (!g_fontLoaded && QFileInfo::exists(QString::fromUtf8(kDialogFontFile))) {
        g_fontLoaded = QFontDatabase::addApplicationFont(QString::fromUtf8(kDialogFontFile)) >= 0;
    }
    static bool releaseRegistered = false;
    if (!std::exchange(releaseRegistered, true)) qAddPostRoutine(ReleaseIcons);
    if (const VersionRecord* version = ProgramResources().version) {
        // "1, 0, 0, 1" is 1.0.0.1
        QString number = QString::fromUtf8(version->productVersion.data(),
                                           static_cast<qsizetype>(version->productVersion.size()));
        QCoreApplication::setApplicationVersion(
            number.remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.')));
    }

    // The desktop entry's id: lets desktops (Wayland ones above all) match the
    // window to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Tempiro"));

    ForgetToolkitSettings();
    // One look for every window of the program: the dialogs' style, also for
    // message boxes and file dialogs and everything inside them.
    if (QStyle* style = LayerStyle(); style != nullptr && QApplication::style() != style)
        QApplication::setStyle(style);

    if (g_app != nullptr) {
        const QFileInfo executable(QCoreApplication::applicationFilePath());
        if (g_app->m_strAppName.empty())
            g_app->m_strAppName = FromQString(executable.completeBaseName());
        if (g_app->m_strHelpFilePath.empty())
            g_app->m_strHelpFilePath = FromQString(HelpDocumentOf(executable));
    }
}

bool DialogFontLoaded() { return g_fontLoaded; }

}  // namespace tempiro::platform

using namespace tempiro::platform;

CWinApp::CWinApp(const char* appName) {
    if (g_app != nullptr) {
        std::fputs("CWinApp: a program has exactly one application object\n", stderr);
        std::abort();
    }
    g_app = this;
    if (appName != nullptr) m_strAppName = appName;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

HICON CWinApp::LoadIcon(UINT id) const {
    auto& icons = LoadedIcons();
    const int key = static_cast<int>(id);
    if (auto found = icons.find(key); found != icons.end()) return found->second.get();
    const IconResource* resource = FindIconResource(key);
    if (resource == nullptr) return nullptr;
    auto icon = std::make_unique<Icon>();
    icon->id = key;
    for (std::string_view path : resource->images) {
        icon->icon.addPixmap(
            QPixmap(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))));
    }
    return icons.emplace(key, std::move(icon)).first->second.get();
}

void CWinApp::OnHelp() {
    const QString path = ToQString(m_strHelpFilePath);
    if (QFileInfo(path).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
    AfxMessageBox(AfxFormatString1(AFX_IDP_HELP_MISSING, m_strHelpFilePath));
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp* AfxGetApp() { return g_app; }

int AfxMessageBox(const std::string& text, UINT type) {
    CWinApp* app = AfxGetApp();
    QWidget* owner = app != nullptr ? WidgetOf(app->m_pMainWnd) : nullptr;
    QMessageBox box(owner != nullptr ? owner : QApplication::activeWindow());
    if (box.parentWidget() != nullptr) box.setFont(box.parentWidget()->font());
    box.setWindowTitle(ToQString(app != nullptr ? app->m_strAppName : std::string()));
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQString(text));
    box.setIcon((type & MB_ICONMASK) == MB_ICONSTOP ? QMessageBox::Critical : QMessageBox::Warning);
    const bool yesNo = (type & MB_TYPEMASK) == MB_YESNO;
    if (yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.exec();
    if (!yesNo) return IDOK;
    return box.clickedButton() == box.button(QMessageBox::Yes) ? IDYES : IDNO;
}

std::string AfxLoadString(UINT id) {
    for (const StringResource& string : kLayerStrings) {
        if (string.id == id) return FromUtf8(string.text);
    }
    for (const StringResource& string : ProgramResources().strings) {
        if (string.id == id) return FromUtf8(string.text);
    }
    return {};
}

std::string AfxFormatString1(UINT id, const std::string& argument) {
    std::string text = AfxLoadString(id);
    for (std::size_t at = text.find("%1"); at != std::string::npos;
         at = text.find("%1", at + argument.size())) {
        text.replace(at, 2, argument);
    }
    return text;
}

tempiro::CodePage AfxGetCodePage() { return g_codePage; }

int AfxWinMain(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fputs(kNoDisplay, stderr);
        return EXIT_FAILURE;
    }
    std::setlocale(LC_ALL, "");
    g_previousHandler = qInstallMessageHandler(StartupMessageHandler);
    QApplication application(argc, argv);
    ReplayStartupMessages();

    InitApplication();
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return EXIT_FAILURE;
    // A program that keeps running after InitInstance would get the toolkit's
    // message loop here; this one ends as soon as InitInstance returns FALSE.
    if (app->InitInstance()) QApplication::exec();
    return app->ExitInstance();
}
