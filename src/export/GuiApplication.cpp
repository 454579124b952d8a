#include "export/GuiApplication.h"

#include <QGuiApplication>
#include <QtGlobal>

#include "song/BrimoletError.h"

namespace brimolet {

namespace {

QtMessageHandler previousHandler = nullptr;

void DropRuntimeFolderWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: ")) &&
        (message.contains(QLatin1String("XDG_RUNTIME_DIR")) || message.contains(QLatin1String("runtime directory"))))
        return;
    if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

void EnsureGuiApplication() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (QCoreApplication::instance()) throw BrimoletError("Unable to draw the score: no graphical application");
    previousHandler = qInstallMessageHandler(DropRuntimeFolderWarnings);
    // The platform as an argument, not through the environment: nothing
    // else of the process sees it.
    static int argc = 3;
    static char name[] = "brimolet-convert";
    static char platformOption[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, platformOption, platform, nullptr};
    // Reachable to the end, never destroyed after main.
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
}

}  // namespace brimolet

#if defined(__SANITIZE_ADDRESS__)
// The application is never destroyed, so fontconfig's configuration, which
// Qt loads for the first text or font, is never freed: fontconfig keeps part
// of what it parsed where LeakSanitizer does not look and reports it at exit.
// Suppressed quietly: standard error is part of what the converter says.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
