#pragma once
// Holder of the program's one log tool, created on first use and kept until the
// process ends. Services that log directly use the shorthands:
//     LogManager::error(QStringLiteral("bind failed: %1").arg(port));
#include <QString>

#include "CommonClasses/Tools/LogTool/LogTool.h"

class LogManager {
public:
    static LogManager* instance();
    lumLogTool* tool() const { return mTool; }

    static void trace(const QString& message);
    static void info(const QString& message);
    static void warning(const QString& message);
    static void error(const QString& message);
    static void fatal(const QString& message);  // ends the process when the line is written
    // Written whatever the level threshold: for failures the user sees nowhere else.
    static void notice(const QString& message);

private:
    LogManager();
    lumLogTool* mTool;
};
