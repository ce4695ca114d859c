#pragma once
// Routes Qt's debug, warning, critical and fatal messages into the log tool.
#include <QtGlobal>
#include <QString>

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// True for the framework and style-sheet noise that never reaches the log (case-sensitive).
bool isLogNoise(const QString& message);
