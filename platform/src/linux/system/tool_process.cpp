#include "plat/system/tool_process.h"

#include <QProcess>
#include <QStringList>

namespace plat::system {

ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments, int timeout_ms) {
    QStringList args;
    for (const auto& argument : arguments) args << QString::fromStdString(argument);

    ToolRun run;
    QProcess process;  // no parent: it ends with this call, reaped either way
    process.start(QString::fromStdString(program), args, QIODevice::ReadWrite);
    if (!process.waitForStarted(timeout_ms)) return run;
    run.started = true;
    run.finished = process.waitForFinished(timeout_ms);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exit_code = process.exitCode();
    }
    run.output = process.readAllStandardOutput().toStdString();
    return run;
}

}  // namespace plat::system
