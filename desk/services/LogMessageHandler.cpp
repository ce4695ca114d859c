/*
 * Takes Qt's messages and writes them to the program's log. A message first passes the noise
 * filter, then waits for the mutex and goes to the shared log tool at a level chosen from its
 * type, along with its source position.
 */
#include "services/LogMessageHandler.h"

#include <QMutex>
#include <QMutexLocker>

#include "services/LogManager.h"

namespace {

// Framework and style-sheet messages that say nothing about the program.
const char* const kNoise[] = {
    "Unknown property min-weidth",
    "content-type missing in HTTP POST",
    "the source rect is not contained by the pixmap's rectangle",
    "known incorrect sRGB profile",
    "cHRM chunk does not match sRGB",
    "Unknown property background-size",
};

QMutex& handlerMutex() {
    static QMutex* mutex = new QMutex();  // lives until the process ends, like the log
    return *mutex;
}

}  // namespace

// One listed text anywhere in the message is enough, in matching case; the message type plays no
// part.
bool isLogNoise(const QString& message) {
    for (const char* noise : kNoise) {
        if (message.contains(QLatin1String(noise), Qt::CaseSensitive)) return true;
    }
    return false;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (isLogNoise(message)) return;
    QMutexLocker lock(&handlerMutex());
    lumLogTool* tool = LogManager::instance()->tool();
    if (!tool) return;
    const std::string text = message.toStdString();
    // Release builds of the framework pass no file name.
    const char* file = context.file ? context.file : "";
    const char* function = context.function ? context.function : "";
    // Debug messages are logged as info. QtInfoMsg has no case of its own, so it reaches the
    // default and is logged as trace.
    switch (type) {
        case QtDebugMsg:
            tool->LogInfo(text, file, context.line, function);
            break;
        case QtWarningMsg:
            tool->LogWarning(text, file, context.line, function);
            break;
        case QtCriticalMsg:
            tool->LogError(text, file, context.line, function);
            break;
        case QtFatalMsg:
            tool->LogFatal(text, file, context.line, function);
            break;
        default:
            tool->LogTrace(text, file, context.line, function);
            break;
    }
}
