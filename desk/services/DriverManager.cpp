#include "services/DriverManager.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "plat/system/firewall.h"
#include "plat/system/gpu_driver.h"
#include "plat/system/process_list.h"
#include "plat/system/steamvr_locations.h"
#include "plat/system/tool_process.h"
#include "services/ApplicationFolder.h"
#include "services/DriverManagerFileContent.h"
#include "services/LogManager.h"
#include "services/SavedDriverFile.h"
#include "services/SteamVRThread.h"
#include "services/WholeFileWrite.h"

namespace {

// Process-wide state, touched only on the SteamVR thread.
QStringList savedExternalDrivers;
bool homeDriverMoved = false;
// Tools that did not answer within their time-out: a hung tool costs its time-out once, not
// once per call.
QSet<QString> hungTools;
// Tools that have run to their end in this run of the program: once it ends, such a tool is
// slow, not hung, when a run takes a while, and gets this long to give the drivers back.
QSet<QString> answeringTools;
constexpr int kAnsweringToolEndLimitMs = 5000;
std::atomic<int> vrPathRegTimeoutMs{30000};

const std::wstring kStreamingRuleName = L"VR Server Streaming";
const std::wstring kSteamVRRuleName = L"VR Server";
constexpr uint32_t kOldestRecentNvidiaDriver = 46100;  // 461.00 itself is too old

QString ownDriverFolder() {
    return applicationFolder() + QStringLiteral("/driver");
}

QString localHomeDriverFolder() {
    return applicationFolder() + QStringLiteral("/driver/0lumo");
}

QString withoutTrailingSeparators(QString folder) {
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}

QString steamVRHomeDriverFolder(const QString& runtime) {
    return withoutTrailingSeparators(runtime) + QStringLiteral("/drivers/0lumo/");
}

// The openvrpaths file's entries of one key; none when the file is missing or
// cannot be read.
QStringList readOpenVRPathsEntries(const QString& key) {
    const QString path = QString::fromStdString(plat::system::openvr_paths_file());
    if (path.isEmpty() || !QFileInfo::exists(path)) return {};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Unable to open file" << path << file.errorString();
        return {};
    }
    return openVRPathsEntries(file.readAll(), key, path);
}

struct VrPathRegRun {
    QString output;
    bool finished = false;  // ran to its end (a hung or given-up run did not)
};

// Runs vrpathreg and gives its standard output. A hanging tool is given up after the
// time-out and the caller goes on as if it had finished; it is not started again in this
// run of the program. While the program ends, a run gets only the time the end allows.
VrPathRegRun runVrPathReg(const QString& vrpathreg, const QStringList& arguments) {
    if (hungTools.contains(vrpathreg)) return {};
    std::vector<std::string> args;
    for (const QString& argument : arguments) args.push_back(argument.toStdString());
    const auto started = std::chrono::steady_clock::now();
    const int endLimitMs = answeringTools.contains(vrpathreg) ? kAnsweringToolEndLimitMs : 0;
    const plat::system::ToolRun run =
        plat::system::run_tool(vrpathreg.toStdString(), args, vrPathRegTimeoutMs,
                               [started, endLimitMs] { return steamvrthread::overEndLimit(started, endLimitMs); });
    if (run.finished) answeringTools.insert(vrpathreg);
    if (!run.finished) {
        hungTools.insert(vrpathreg);
        LogManager::notice(QStringLiteral("%1 %2 did not end %3 and was stopped; SteamVR's tools are not run again "
                                          "until the next start")
                               .arg(vrpathreg, arguments.join(QLatin1Char(' ')),
                                    steamvrthread::overEndLimit(started, endLimitMs)
                                        ? QStringLiteral("before the program did")
                                        : QStringLiteral("within %1 ms").arg(vrPathRegTimeoutMs.load())));
    }
    return {QString::fromUtf8(run.output.data(), static_cast<int>(run.output.size())), run.finished};
}

// Everything taken from SteamVR also goes to disk first, so a run that ends without
// the quit prompt cannot lose the user's drivers. False when the record could not be
// written: then nothing may be taken.
bool rememberOnDisk() {
    return SavedDriverFile::save({savedExternalDrivers, homeDriverMoved});
}

// After a run that ended without restoring, the file holds the user's original
// drivers; what SteamVR lists now is that run's registration plus what the user
// added since.
QStringList mergedWithPreviousRun(const SavedDrivers& previous, const QStringList& listed) {
    QStringList merged = previous.externalDrivers;
    for (const QString& folder : listed)
        if (!merged.contains(folder) && folder != ownDriverFolder()) merged << folder;
    return merged;
}

bool isSymLink(const QString& path) {
    return QFileInfo(path).isSymLink();
}

bool removeEntry(const QString& path) {
    if (QFileInfo(path).isDir() && !isSymLink(path)) return removeDirectory(path);
    return QFile::remove(path);
}

// A link is copied as a link: its target is never read or written.
bool copySymLink(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::copy_symlink(from.toStdString(), to.toStdString(), error);
    return !error;
}

bool existsOrDangles(const QString& path) {
    return QFileInfo::exists(path) || isSymLink(path);
}

// Moves a link itself, never what it points to (a link to "/" must not copy the file
// system). A link already at the destination is replaced; anything else there stays
// and the move fails.
bool moveSymLink(const QString& from, const QString& to) {
    if (existsOrDangles(to)) {
        if (!isSymLink(to) || !QFile::remove(to)) return false;
    }
    if (!QDir().mkpath(QFileInfo(to).absolutePath())) return false;
    std::error_code error;
    std::filesystem::rename(from.toStdString(), to.toStdString(), error);
    if (!error) return true;
    // Another file system: recreate the link there, then drop the old one.
    if (!copySymLink(from, to)) return false;
    return QFile::remove(from);
}

// A copy counts only when all of the file arrived (a full disk can take part of it); a
// short copy is removed again.
bool copyFileWhole(const QString& from, const QString& to) {
    if (!QFile::copy(from, to)) return false;
    if (QFileInfo(to).size() == QFileInfo(from).size()) return true;
    LogManager::notice(QStringLiteral("%1 not copied whole to %2 (disk full?)").arg(from, to));
    QFile::remove(to);
    return false;
}

void printHresult(const char* format, plat::HRESULT hr) {
    std::printf(format, static_cast<unsigned long>(static_cast<uint32_t>(hr)));
    std::fflush(stdout);
}

std::unique_ptr<plat::system::FirewallPolicy> openFirewallPolicy() {
    std::unique_ptr<plat::system::FirewallPolicy> policy;
    const plat::HRESULT hr = plat::system::open_firewall_policy(policy);
    if (plat::failed(hr) || !policy) {
        printHresult("CoCreateInstance for INetFwPolicy2 failed: 0x%08lx\n", plat::failed(hr) ? hr : plat::E_POINTER);
        return nullptr;
    }
    return policy;
}

std::wstring vrserverOf(const QString& runtime) {
    return QString::fromStdString(plat::system::vrserver_program(runtime.toStdString())).toStdWString();
}

}  // namespace

QString getVrPathRegPath() {
    const QStringList runtimes = getRuntimeDirs();
    if (runtimes.isEmpty()) return {};
    const QString path = QString::fromStdString(plat::system::vrpathreg_program(runtimes.first().toStdString()));
    return QFileInfo(path).isFile() ? path : QString();
}

QStringList getRuntimeDirs() {
    return readOpenVRPathsEntries(QStringLiteral("runtime"));
}

QStringList getChaperoneFiles() {
    const QStringList configs = readOpenVRPathsEntries(QStringLiteral("config"));
    if (configs.isEmpty()) return {};
    return {withoutTrailingSeparators(configs.first()) + QStringLiteral("/chaperone_info.vrchap")};
}

QString getUserName() {
    return QDir::homePath().section(QLatin1Char('/'), -1);
}

bool isSteamVRInstalled() {
    const QStringList runtimes = getRuntimeDirs();
    if (!runtimes.isEmpty() &&
        QFileInfo(QString::fromStdString(plat::system::vrstartup_program(runtimes.first().toStdString()))).isFile())
        return true;
    LogManager::warning(QStringLiteral("SteamVR Not Exist!"));
    return false;
}

bool isSteamVRRunning() {
    const auto processes = plat::system::list_processes();
    if (!processes) return false;
    for (const auto& process : *processes) {
        if (process.pid == 0) continue;
        if (process.name == plat::system::vrmonitor_process_name() ||
            process.name == plat::system::vrserver_process_name())
            return true;
    }
    return false;
}

namespace {

bool isDriverRegisteredNow() {
    const QString vrpathreg = getVrPathRegPath();
    if (vrpathreg.isEmpty()) {
        LogManager::error(QStringLiteral("there is no driver in openvrpaths!"));
        return false;
    }
    const auto section = vrPathRegDriversSection(runVrPathReg(vrpathreg, {QStringLiteral("show")}).output);
    if (!section) {
        LogManager::error(QStringLiteral("there is no External Drivers in openvrpaths!"));
        return false;
    }
    if (!section->contains(ownDriverFolder())) {
        LogManager::error(QStringLiteral("there is no lumo driver in openvrpaths!"));
        return false;
    }
    return true;
}

bool relocateHomeDriverNow(int restore);

bool registerDriverNow() {
    const QString vrpathreg = getVrPathRegPath();
    if (vrpathreg.isEmpty()) return false;
    // A registration asked for while the program ends would outlast the restore.
    if (steamvrthread::ending()) return false;
    runVrPathReg(vrpathreg, {QStringLiteral("adddriver"), ownDriverFolder()});
    relocateHomeDriverNow(0);
    return true;
}

bool removeDriverNow(const QString& folder) {
    const QString vrpathreg = getVrPathRegPath();
    if (vrpathreg.isEmpty()) return false;
    runVrPathReg(vrpathreg, {QStringLiteral("removedriver"), folder});
    return true;
}

bool registerDriverExclusivelyNow() {
    // What the ending program still has to give back stays.
    if (steamvrthread::ending()) return false;
    savedExternalDrivers.clear();
    const QString vrpathreg = getVrPathRegPath();
    if (vrpathreg.isEmpty()) {
        LogManager::error(QStringLiteral("steamvr regApp is none!"));
        return false;
    }
    const std::optional<SavedDrivers> previousRun = SavedDriverFile::load();
    const VrPathRegRun shown = runVrPathReg(vrpathreg, {QStringLiteral("show")});
    // The program began to end while the tool ran: nothing has been taken, nothing is.
    if (steamvrthread::ending()) return false;
    QStringList listed;
    if (const auto section = vrPathRegDriversSection(shown.output))
        listed = vrPathRegDriverFolders(*section);
    else
        LogManager::error(QStringLiteral("there is no driver in openvrpaths!"));

    if (previousRun) {
        savedExternalDrivers = mergedWithPreviousRun(*previousRun, listed);
        homeDriverMoved = homeDriverMoved || previousRun->homeDriverMoved;
    } else {
        savedExternalDrivers = listed;
    }
    // The own driver, left registered by a run that could not record what it took, is not one
    // of the user's: it must not come back at quit.
    savedExternalDrivers.removeAll(ownDriverFolder());
    if (rememberOnDisk()) {
        for (const QString& folder : listed) removeDriverNow(folder);
    } else {
        // Without the record a kill would lose the user's drivers for good: they stay
        // registered, and only what an earlier run took is given back at quit.
        LogManager::notice(QStringLiteral("SteamVR's drivers are kept: %1 cannot be written, so the own driver "
                                          "is registered beside them")
                               .arg(SavedDriverFile::path()));
        savedExternalDrivers = previousRun ? previousRun->externalDrivers : QStringList();
    }

    registerDriverNow();
    return true;
}

bool restoreExternalDriversNow() {
    const QString vrpathreg = getVrPathRegPath();
    if (vrpathreg.isEmpty()) {
        LogManager::error(QStringLiteral("steamvr regApp is none!"));
        return false;
    }
    bool allRan = runVrPathReg(vrpathreg, {QStringLiteral("removedriver"), ownDriverFolder()}).finished;
    // A run that did not find SteamVR at start never read the record of an earlier
    // run: its drivers are given back here too, before the record goes.
    QStringList drivers = savedExternalDrivers;
    bool moved = homeDriverMoved;
    const std::optional<SavedDrivers> onDisk = SavedDriverFile::load();
    if (onDisk) {
        for (const QString& folder : onDisk->externalDrivers)
            if (!drivers.contains(folder)) drivers << folder;
        moved = moved || onDisk->homeDriverMoved;
    }
    for (const QString& folder : drivers)
        allRan = runVrPathReg(vrpathreg, {QStringLiteral("adddriver"), folder}).finished && allRan;

    if (!allRan) {
        // The record gives them back at the next start.
        LogManager::notice(QStringLiteral("SteamVR's tool did not run to its end: the drivers are given back at the "
                                          "next start (%1 kept)")
                               .arg(SavedDriverFile::path()));
        if (!onDisk && (!savedExternalDrivers.isEmpty() || homeDriverMoved)) rememberOnDisk();
        return true;
    }
    // The drivers are back; only a home-driver folder still waiting to go back
    // keeps the file. A record that could not be read is kept for the user.
    if (moved && existsOrDangles(localHomeDriverFolder()))
        SavedDriverFile::save({{}, true});
    else if (onDisk)
        SavedDriverFile::remove();
    return true;
}

// Puts back into `to` every entry of `from` that `to` lacks (a removal that stopped half
// way); what `to` still holds is not touched.
bool putBackMissing(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString destination = to + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink()) {
            if (!existsOrDangles(destination) && !copySymLink(entry.filePath(), destination)) return false;
        } else if (entry.isDir()) {
            if (!putBackMissing(entry.filePath(), destination)) return false;
        } else if (!existsOrDangles(destination) && !copyFileWhole(entry.filePath(), destination)) {
            return false;
        }
    }
    return true;
}

// The copy is in the program's folder but SteamVR's folder could not be removed (a
// read-only SteamVR folder): SteamVR keeps its folder and the copy goes, so the record
// says what is true.
void undoHomeDriverCopy(const QString& steamVRFolder, const QString& localFolder) {
    if (!putBackMissing(localFolder, steamVRFolder)) {
        LogManager::notice(QStringLiteral("lumohome driver partly moved: %1 cannot be removed and cannot be "
                                          "completed again; the copy in %2 is kept and goes back at quit")
                               .arg(steamVRFolder, localFolder));
        return;
    }
    removeDirectory(localFolder);
    homeDriverMoved = false;
    rememberOnDisk();
    LogManager::notice(QStringLiteral("lumohome driver not moved: %1 cannot be removed, so it stays where it is")
                           .arg(steamVRFolder));
}

bool relocateHomeDriverNow(int restore) {
    for (const QString& runtime : getRuntimeDirs()) {
        const QString steamVRFolder = steamVRHomeDriverFolder(runtime);
        const QString steamVREntry = withoutTrailingSeparators(steamVRFolder);
        const QString localFolder = localHomeDriverFolder();
        if (restore == 0) {
            if (!existsOrDangles(steamVREntry)) continue;
            if (!homeDriverMoved) {
                homeDriverMoved = true;
                if (!rememberOnDisk()) {
                    // Moved without a record, a kill would leave it in the program's folder.
                    homeDriverMoved = false;
                    LogManager::notice(
                        QStringLiteral("lumohome driver kept: %1 cannot be written").arg(SavedDriverFile::path()));
                    return false;
                }
            }
            if (isSymLink(steamVREntry)) {
                if (!moveSymLink(steamVREntry, localFolder)) {
                    LogManager::error(QStringLiteral("lumohome driver copy fail."));
                    return false;
                }
                continue;
            }
            if (!copyDirectory(QDir(steamVRFolder), QDir(localFolder), true)) {
                LogManager::error(QStringLiteral("lumohome driver copy fail."));
                return false;
            }
            if (!removeDirectory(steamVRFolder)) {
                undoHomeDriverCopy(steamVREntry, localFolder);
                return false;
            }
        } else {
            if (!homeDriverMoved || !existsOrDangles(localFolder)) continue;
            if (isSymLink(localFolder)) {
                if (!moveSymLink(localFolder, steamVREntry)) {
                    LogManager::error(QStringLiteral("lumohome driver copy fail."));
                    return false;
                }
                continue;
            }
            if (!copyDirectory(QDir(localFolder), QDir(steamVRFolder), true)) {
                LogManager::error(QStringLiteral("lumohome driver copy fail."));
                return false;
            }
            removeDirectory(localFolder);
        }
    }
    return true;
}


}  // namespace

bool isDriverRegistered() {
    return steamvrthread::run([] { return isDriverRegisteredNow(); });
}

bool registerDriver() {
    return steamvrthread::run([] { return registerDriverNow(); });
}

bool registerDriverExclusively() {
    return steamvrthread::run([] { return registerDriverExclusivelyNow(); });
}

bool removeDriver(QString folder) {
    return steamvrthread::run([&] { return removeDriverNow(folder); });
}

bool unregisterDriver() {
    return removeDriver(ownDriverFolder());
}

bool restoreExternalDrivers() {
    return steamvrthread::run([] { return restoreExternalDriversNow(); });
}

bool relocateHomeDriver(int restore) {
    return steamvrthread::run([&] { return relocateHomeDriverNow(restore); });
}

void finishSteamVRWorkWithin(int milliseconds) {
    steamvrthread::limitToolRunsForEnd(milliseconds);
}

bool copyDirectory(QDir from, QDir to, bool overwrite) {
    if (!from.exists()) {
        LogManager::error(from.absolutePath() + QStringLiteral(" not exists (fromDir_)"));
        return false;
    }
    const QString target = to.absolutePath();
    // Never write through a link that stands where a folder is expected.
    if (isSymLink(target) && !QFile::remove(target)) return false;
    if (!to.exists()) {
        LogManager::error(target + QStringLiteral(" not exists (toDir_)"));
        if (!QDir().mkpath(target)) {
            LogManager::error(target + QStringLiteral("  create  failed"));
            return false;
        }
    }
    for (const QFileInfo& entry : from.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString destination = target + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink()) {
            if (overwrite && existsOrDangles(destination) && !removeEntry(destination)) return false;
            if (!copySymLink(entry.filePath(), destination)) return false;
        } else if (entry.isDir()) {
            if (!copyDirectory(QDir(entry.filePath()), QDir(destination), true)) return false;
        } else {
            if (overwrite && existsOrDangles(destination)) QFile::remove(destination);
            if (!copyFileWhole(entry.filePath(), destination)) return false;
        }
    }
    return true;
}

bool removeDirectory(QString path) {
    if (path.isEmpty()) return false;
    // Without the trailing "/" a link to a folder is seen as the link it is, and
    // removed as a link: what it points to is not this folder's.
    path = QDir::cleanPath(path);
    if (isSymLink(path)) return QFile::remove(path);
    QDir dir(path);
    if (!dir.exists()) return true;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            removeDirectory(entry.filePath());
        else
            QFile::remove(entry.filePath());
    }
    // Only the folder itself: its parents (SteamVR's drivers folder, the program's
    // driver folder) stay even when this leaves them empty.
    return QDir().rmdir(dir.absolutePath());
}

bool startSteamVR() {
    resetChaperone();
    if (isSteamVRRunning()) return true;
    return QDesktopServices::openUrl(QUrl(QString::fromLatin1(kSteamVRStartUrl)));
}

void resetChaperone() {
    const QStringList files = getChaperoneFiles();
    if (files.isEmpty()) return;
    const QString path = files.first();

    QByteArray content;
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qWarning() << "Unable to open file" << path << file.errorString();
            return;
        }
        content = file.readAll();
    }
    const std::optional<QJsonObject> document = chaperoneWithStreamingUniverse(content, path);
    if (!document) return;

    // Replaced in one step, and only by the whole new content: SteamVR never sees a
    // half-written file, and a full disk leaves the user's play areas as they were.
    QString reason;
    if (!writeWholeFile(path, QJsonDocument(*document).toJson(QJsonDocument::Indented), &reason)) {
        qWarning("chaperone_file open fail;");
        LogManager::notice(QStringLiteral("play-area file not written: %1").arg(reason));
    }
}

bool isFirewallEnabled() {
    const auto policy = openFirewallPolicy();
    if (!policy) return true;
    bool anyEnabled = false;
    for (const auto profile : {plat::system::FirewallProfile::Domain, plat::system::FirewallProfile::Private,
                               plat::system::FirewallProfile::Public}) {
        bool enabled = false;
        if (plat::failed(policy->profile_enabled(profile, enabled))) continue;
        std::printf("Firewall is %s\n", enabled ? "enabled" : "disabled");
        anyEnabled = anyEnabled || enabled;
    }
    std::fflush(stdout);
    return anyEnabled;
}

bool ensureFirewallRules() {
    if (!isFirewallEnabled()) return true;
    for (const QString& runtime : getRuntimeDirs())
        if (!ensureFirewallRule(vrserverOf(runtime))) return false;
    return true;
}

bool ensureFirewallRule(std::wstring program) {
    const auto policy = openFirewallPolicy();
    if (!policy) return false;
    bool exists = false;
    if (const plat::HRESULT hr = policy->rule_exists(kStreamingRuleName, exists); plat::failed(hr)) {
        printHresult("get_Rules failed: 0x%08lx\n", hr);
        return false;
    }
    if (exists) return true;
    if (const plat::HRESULT hr = policy->rule_exists(kSteamVRRuleName, exists); plat::failed(hr)) {
        printHresult("get_Rules failed: 0x%08lx\n", hr);
        return false;
    }
    return exists ? addFirewallRule(program) : false;
}

bool addFirewallRules() {
    for (const QString& runtime : getRuntimeDirs())
        if (!addFirewallRule(vrserverOf(runtime))) return false;
    return true;
}

bool addFirewallRule(std::wstring program) {
    const auto policy = openFirewallPolicy();
    if (!policy) return false;
    plat::system::FirewallRule rule;
    rule.name = kStreamingRuleName;
    rule.application = std::move(program);
    rule.allow = true;
    rule.enabled = true;
    rule.inbound = true;
    if (const plat::HRESULT hr = policy->add_rule(rule); plat::failed(hr)) {
        printHresult("Firewall Rule Add failed: 0x%08lx\n", hr);
        return false;
    }
    return true;
}

bool isNvidiaDriverRecent() {
    const auto version = plat::system::nvidia_driver_version();
    return !version || *version > kOldestRecentNvidiaDriver;
}

void setVrPathRegTimeout(int milliseconds) {
    vrPathRegTimeoutMs = milliseconds;
}

QStringList savedExternalDriverList() {
    return steamvrthread::run([] { return savedExternalDrivers; });
}

void forgetDriverManagerState() {
    steamvrthread::run([] {
        savedExternalDrivers.clear();
        homeDriverMoved = false;
        hungTools.clear();
        answeringTools.clear();
    });
    steamvrthread::forgetEnding();
}
