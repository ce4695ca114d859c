/*
 * Runs an external program to completion, within a time limit and with an optional callback that
 * can abandon it, then returns its standard output and how it ended. The call blocks its thread,
 * and a tool that overruns or is given up is killed.
 */
#include "plat/system/tool_process.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <algorithm>

namespace plat::system {

namespace {

constexpr int kGiveUpCheckMs = 10;

// Waits in short steps so that give_up is heard while the tool runs.
bool waitFinished(QProcess& process, const QDeadlineTimer& deadline, const std::function<bool()>& give_up) {
    while (!deadline.hasExpired()) {
        if (give_up && give_up()) return false;
        const int step = static_cast<int>(std::min<qint64>(kGiveUpCheckMs, std::max<qint64>(deadline.remainingTime(), 1)));
        if (process.waitForFinished(step)) return true;
        if (process.state() == QProcess::NotRunning) return true;
    }
    return false;
}

}  // namespace

ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments, int timeout_ms) {
    return run_tool(program, arguments, timeout_ms, {});
}

ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments, int timeout_ms,
                 const std::function<bool()>& give_up) {
    QStringList args;
    for (const auto& argument : arguments) args << QString::fromStdString(argument);

    ToolRun run;
    // Asked before the launch, so an already abandoned run starts nothing.
    if (give_up && give_up()) return run;
    // Set before the launch, so time spent starting counts against the limit.
    const QDeadlineTimer deadline(std::max(timeout_ms, 0));
    QProcess process;  // no parent: it ends with this call, reaped either way
    process.start(QString::fromStdString(program), args, QIODevice::ReadWrite);
    if (!process.waitForStarted(std::max(timeout_ms, 0))) return run;
    run.started = true;
    run.finished = waitFinished(process, deadline, give_up);
    if (!run.finished) {
        process.kill();
        // Reaps the killed process, which can extend the call by up to five seconds beyond
        // timeout_ms.
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        // Set only after a normal exit; a crashed or killed tool leaves exit_code at its default.
        run.exit_code = process.exitCode();
    }
    run.output = process.readAllStandardOutput().toStdString();
    return run;
}

}  // namespace plat::system
