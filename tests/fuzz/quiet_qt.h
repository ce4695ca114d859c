#pragma once
// Parsers report bad input through Qt's message log; printed for every input, the reports
// would slow fuzzing to a crawl without telling anything.
#include <QtGlobal>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}
