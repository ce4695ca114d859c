#include "services/DriverManager.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QUrl>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "CommonClasses/Tools/lumJsonTool.h"
#include "plat/system/firewall.h"
#include "plat/system/gpu_driver.h"
#include "plat/system/process_list.h"
#include "plat/system/steamvr_locations.h"
#include "plat/system/tool_process.h"
#include "services/ApplicationFolder.h"
#include "services/LogManager.h"
#include "services/SavedDriverFile.h"

namespace {

// Process-wide state, touched only on the window thread.
QStringList savedExternalDrivers;
bool homeDriverMoved = false;
int vrPathRegTimeoutMs = 30000;

const QString kDriversHeader = QStringLiteral("External Drivers:");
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

// The openvrpaths file's entries of one key. Arrays keep their folders whole (a
// folder name may hold a comma); a text is split at commas. Empty entries are
// dropped: an empty runtime folder would put the home-driver folder at the root.
QStringList readOpenVRPathsEntries(const QString& key) {
    const QString path = QString::fromStdString(plat::system::openvr_paths_file());
    if (path.isEmpty() || !QFileInfo::exists(path)) return {};

    QJsonDocument document;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Unable to open file" << path << file.errorString();
    } else {
        QJsonParseError error{};
        document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            qWarning() << path << "Unable to open json document" << error.errorString();
    }
    if (!document.isObject()) return {};

    const QJsonValue value = document.object().value(key);
    QStringList entries;
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) entries << element.toVariant().toString();
    } else {
        entries = value.toVariant().toString().split(QLatin1Char(','));
    }
    entries.removeAll(QString());
    return entries;
}

// Runs vrpathreg and gives its standard output; a hanging tool is given up after
// the time-out and the caller goes on as if it had finished.
QString runVrPathReg(const QString& vrpathreg, const QStringList& arguments) {
    std::vector<std::string> args;
    for (const QString& argument : arguments) args.push_back(argument.toStdString());
    const plat::system::ToolRun run = plat::system::run_tool(vrpathreg.toStdString(), args, vrPathRegTimeoutMs);
    return QString::fromUtf8(run.output.data(), static_cast<int>(run.output.size()));
}

// The text after the drivers header, or nothing when the header (with its line
// end: CRLF, or LF as the tool prints on Linux) is missing.
std::optional<QString> driversSection(const QString& output) {
    for (const QString& lineEnd : {QStringLiteral("\r\n"), QStringLiteral("\n")}) {
        const int at = output.indexOf(kDriversHeader + lineEnd);
        if (at >= 0) return output.mid(at + kDriversHeader.size() + lineEnd.size());
    }
    return std::nullopt;
}

// One folder per line; a line "name : folder" names the driver before the folder.
QStringList driverFolders(QString section) {
    section.remove(QLatin1Char('\t'));
    QStringList folders;
    for (QString line : section.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        const int separator = line.indexOf(QStringLiteral(" : "));
        if (separator >= 0) line = line.mid(separator + 3).trimmed();
        if (!line.isEmpty()) folders << line;
    }
    return folders;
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

lumBoundaryWall defaultWall(lumBoundaryPoint p0, lumBoundaryPoint p1, lumBoundaryPoint p2, lumBoundaryPoint p3) {
    lumBoundaryWall wall;
    wall.setPoints(p0, p1, p2, p3);
    return wall;
}

void setDefaultPlayArea(lumBoundaryInfo& universe) {
    universe.clearWalls();
    universe.addWall(defaultWall({-0.5f, 0, -0.5f}, {-0.5f, 2.5f, 0.5f}, {0.5f, 2.5f, 0.5f}, {0.5f, 0, 0.5f}));
    universe.addWall(defaultWall({-0.5f, 0, 0.5f}, {0.5f, 2.5f, 0.5f}, {0.5f, 2.5f, -0.5f}, {-0.5f, 0, 0.5f}));
    universe.addWall(defaultWall({0.5f, 0, 0.5f}, {-0.5f, 2.5f, -0.5f}, {-0.5f, 2.5f, 0.5f}, {0.5f, 0, -0.5f}));
    universe.addWall(defaultWall({0.5f, 0, -0.5f}, {0.5f, 2.5f, -0.5f}, {-0.5f, 2.5f, -0.5f}, {-0.5f, 0, -0.5f}));
    universe.playArea[0] = 1.0f;
    universe.playArea[1] = 1.0f;
}

lumBoundaryTransformInfo atOrigin(lumBoundaryTransformInfo transform) {
    transform.setTranslation({0, 0, 0});
    transform.setYaw(0);
    return transform;
}

lumBoundaryInfo newStreamingUniverse() {
    lumBoundaryInfo universe;
    setDefaultPlayArea(universe);
    lumBoundaryTransformInfo standing;
    standing.setValid(true);
    universe.setStanding(standing);
    universe.setTime(QLocale(QLocale::English).toString(QDateTime::currentDateTime(), "ddd MMM d hh:mm:ss yyyy"));
    universe.universeID = kStreamingUniverseId;
    return universe;
}

bool isStreamingUniverseObject(const QJsonValue& value) {
    return value.toObject().value("universeID").toString() == QString::number(kStreamingUniverseId);
}

// Gives the streaming universe the fixed play area; every other universe and
// every key this program does not know stay as they were read. A file this cannot
// be done to without losing what the user has (universes that are not a list, a
// streaming universe that does not read) is left as it is: false with a warning.
bool rewriteStreamingUniverses(const QString& path, QJsonObject& document) {
    if (document.contains("universes") && !document.value("universes").isArray()) {
        qWarning() << path << "universes is not a list: the play areas are left unchanged";
        return false;
    }
    QJsonArray universes;
    bool found = false;
    for (const QJsonValue& element : document.value("universes").toArray()) {
        lumBoundaryInfo universe;
        if (!lumJsonTool::readBoundaryInfo(element, universe)) {
            if (isStreamingUniverseObject(element)) {
                qWarning() << path << "the streaming universe cannot be read: the play areas are left unchanged";
                return false;
            }
            universes.append(element);
            continue;
        }
        if (universe.universeID != kStreamingUniverseId) {
            universes.append(element);
            continue;
        }
        found = true;
        setDefaultPlayArea(universe);
        universe.setStanding(atOrigin(universe.standing()));
        universe.setSeated(atOrigin(universe.seated()));
        QJsonObject object = element.toObject();
        lumJsonTool::updateBoundaryInfo(object, universe);
        universes.append(object);
    }
    if (!found) universes.append(lumJsonTool::boundaryInfoToJson(newStreamingUniverse()));
    document.insert("universes", universes);
    if (!document.contains("jsonid")) document.insert("jsonid", "chaperone_info");
    if (!document.contains("version")) document.insert("version", 5);
    return true;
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

bool isDriverRegistered() {
    const QString vrpathreg = getVrPathRegPath();
    if (vrpathreg.isEmpty()) {
        LogManager::error(QStringLiteral("there is no driver in openvrpaths!"));
        return false;
    }
    const auto section = driversSection(runVrPathReg(vrpathreg, {QStringLiteral("show")}));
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

bool registerDriver() {
    const QString vrpathreg = getVrPathRegPath();
    if (vrpathreg.isEmpty()) return false;
    runVrPathReg(vrpathreg, {QStringLiteral("adddriver"), ownDriverFolder()});
    relocateHomeDriver(0);
    return true;
}

bool registerDriverExclusively() {
    savedExternalDrivers.clear();
    const QString vrpathreg = getVrPathRegPath();
    if (vrpathreg.isEmpty()) {
        LogManager::error(QStringLiteral("steamvr regApp is none!"));
        return false;
    }
    const std::optional<SavedDrivers> previousRun = SavedDriverFile::load();
    QStringList listed;
    if (const auto section = driversSection(runVrPathReg(vrpathreg, {QStringLiteral("show")})))
        listed = driverFolders(*section);
    else
        LogManager::error(QStringLiteral("there is no driver in openvrpaths!"));

    if (previousRun) {
        savedExternalDrivers = mergedWithPreviousRun(*previousRun, listed);
        homeDriverMoved = homeDriverMoved || previousRun->homeDriverMoved;
    } else {
        savedExternalDrivers = listed;
    }
    if (rememberOnDisk()) {
        for (const QString& folder : listed) removeDriver(folder);
    } else {
        // Without the record a kill would lose the user's drivers for good: they stay
        // registered, and only what an earlier run took is given back at quit.
        LogManager::error(QStringLiteral("SteamVR's drivers are kept: %1 cannot be written, so the own driver "
                                         "is registered beside them")
                              .arg(SavedDriverFile::path()));
        savedExternalDrivers = previousRun ? previousRun->externalDrivers : QStringList();
    }

    registerDriver();
    return true;
}

bool removeDriver(QString folder) {
    const QString vrpathreg = getVrPathRegPath();
    if (vrpathreg.isEmpty()) return false;
    runVrPathReg(vrpathreg, {QStringLiteral("removedriver"), folder});
    return true;
}

bool unregisterDriver() {
    return removeDriver(ownDriverFolder());
}

bool restoreExternalDrivers() {
    unregisterDriver();
    const QString vrpathreg = getVrPathRegPath();
    if (vrpathreg.isEmpty()) {
        LogManager::error(QStringLiteral("steamvr regApp is none!"));
        return false;
    }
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
    for (const QString& folder : drivers) runVrPathReg(vrpathreg, {QStringLiteral("adddriver"), folder});

    // The drivers are back; only a home-driver folder still waiting to go back
    // keeps the file. A record that could not be read is kept for the user.
    if (moved && existsOrDangles(localHomeDriverFolder()))
        SavedDriverFile::save({{}, true});
    else if (onDisk)
        SavedDriverFile::remove();
    return true;
}

bool relocateHomeDriver(int restore) {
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
                    LogManager::error(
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
            removeDirectory(steamVRFolder);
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
            if (!QFile::copy(entry.filePath(), destination)) return false;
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

    // SteamVR's file holds every play area of the user: one that cannot be read
    // or parsed is left alone rather than replaced by the streaming area alone.
    QJsonObject document;
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qWarning() << "Unable to open file" << path << file.errorString();
            return;
        }
        const QByteArray content = file.readAll();
        if (!content.trimmed().isEmpty()) {
            QJsonParseError error{};
            const QJsonDocument parsed = QJsonDocument::fromJson(content, &error);
            if (error.error != QJsonParseError::NoError || !parsed.isObject()) {
                qWarning() << path << "Unable to open json document" << error.errorString();
                return;
            }
            document = parsed.object();
        }
    }
    if (!rewriteStreamingUniverses(path, document)) return;

    // Replaced in one step: SteamVR never sees a half-written file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("chaperone_file open fail;");
        return;
    }
    file.write(QJsonDocument(document).toJson(QJsonDocument::Indented));
    if (!file.commit()) qWarning("chaperone_file open fail;");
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
    return savedExternalDrivers;
}

void forgetDriverManagerState() {
    savedExternalDrivers.clear();
    homeDriverMoved = false;
}
