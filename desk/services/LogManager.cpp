/*
 * Passes the static log calls on to one shared log tool, turning each QString into a UTF-8
 * std::string on the way. Each call goes through instance(), so whichever comes first creates the
 * tool.
 */
#include "services/LogManager.h"

#include "services/ApplicationFolder.h"

LogManager::LogManager() : mTool(new lumLogTool(applicationBaseName())) {}

// Initialisation of a local static is thread-safe, so two first calls at the same time still
// create one manager.
LogManager* LogManager::instance() {
    // Kept until the process ends: threads may log while static objects are destroyed.
    static LogManager* manager = new LogManager();
    return manager;
}

void LogManager::trace(const QString& message) {
    instance()->tool()->LogTrace(message.toStdString());
}
void LogManager::info(const QString& message) {
    instance()->tool()->LogInfo(message.toStdString());
}
void LogManager::warning(const QString& message) {
    instance()->tool()->LogWarning(message.toStdString());
}
void LogManager::error(const QString& message) {
    instance()->tool()->LogError(message.toStdString());
}
void LogManager::fatal(const QString& message) {
    instance()->tool()->LogFatal(message.toStdString());
}
void LogManager::notice(const QString& message) {
    instance()->tool()->LogNotice(message.toStdString());
}
