/*
 * Reads and writes single keys of two INI files, loading the whole file again on each call. A
 * getter goes through readInt, readBool or readText to readRaw, which gives the stored text or
 * nothing, and the default stands in for nothing. A setter first settles the value with a small
 * correcting helper, then writeFile loads, changes and replaces the file. One mutex covers file
 * access and the record of failed writes, and it must be free before anything is logged.
 */
#include "services/SettingManager.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>
#include <optional>
#include <string>

#include "plat/ini_file.h"
#include "services/ApplicationFolder.h"
#include "services/LogManager.h"
#include "services/WholeFileWrite.h"

namespace {

// Readers and writers of one process go one at a time, so a read never meets a
// half-applied read-modify-write of another thread.
std::mutex gFileMutex;

// Failed writes since the start, and the file of the last one (under gFileMutex).
int gFailedWrites = 0;
// Empty until a write fails; later successful writes do not clear it.
QString gLastFailedPath;

// The caller must already hold gFileMutex. Taking it here would lock a non-recursive mutex twice
// on one thread.
void recordFailedWrite(const QString& path) {
    ++gFailedWrites;
    gLastFailedPath = path;
}

// Holds only pointers to string literals, so the keys can be compile-time constants. It does not
// say which file it belongs to: each getter and setter pairs it with a path.
struct Key {
    const char* section;  // "General" for beamdesk.ini's plain keys
    const char* name;
};

// The keys from here to kMode are used with deskIniPath(). A changed name would leave the stored
// value unread, and the getter would give its default.
constexpr Key kLanguage{"General", "language"};
constexpr Key kCkDriverVersion{"General", "ckdriverVersion"};
constexpr Key kEquipmentType{"General", "equipmenttype"};
constexpr Key kFirstStart{"General", "firststart"};
constexpr Key kHmdType{"General", "hmdtype"};
constexpr Key kListenPort{"General", "listenport"};
constexpr Key kLogLevel{"General", "loglevel"};
constexpr Key kManualGraphic{"General", "manualgraphic"};
constexpr Key kMicPort{"General", "micport"};
constexpr Key kMulticastGroup{"General", "multicastgroup"};
constexpr Key kMulticastPort{"General", "multicastport"};
constexpr Key kServerIp{"General", "serverIp"};
constexpr Key kCompareServer{"General", "compareServer"};
constexpr Key kWebSite{"General", "webSite"};
constexpr Key kMode{"General", "mode"};

// From here on the keys are used with pluginIniPath(), where the section matters as much as the
// name.
constexpr Key kEyeWidth{"session", "eyeWidth"};
constexpr Key kEyeHeight{"session", "eyeHeight"};
constexpr Key kFps{"session", "fps"};
constexpr Key kFov{"session", "fov"};
constexpr Key kBitrate{"codec", "bitrate"};
constexpr Key kMaxBitrate{"codec", "maxBitrate"};
constexpr Key kMtu{"rtp", "mtu"};
constexpr Key kCodeGop{"LUMO", "codegop"};
constexpr Key kTcp{"LUMO", "tcp"};
constexpr Key kMicWork{"LUMO", "MicWork"};
constexpr Key kAudioDelayTime{"LUMO", "AudioDelayTime"};
constexpr Key kControllerType{"LUMO", "controllertype"};
constexpr Key kHmd{"Function", "hmd"};

// The raw text of a key; nothing when the file or the key is missing or unreadable.
std::optional<QString> readRaw(const QString& path, const Key& key) {
    // Held until the return, so the existence test, the load and the lookup all happen with no
    // write of this process in between.
    std::lock_guard lock(gFileMutex);
    if (!QFileInfo::exists(path)) return std::nullopt;
    plat::IniFile file(path.toStdString());
    if (!file.load()) return std::nullopt;
    const auto value = file.value(key.section, key.name);
    if (!value) return std::nullopt;
    // The result is a copy, so it outlives both the IniFile and the lock.
    return QString::fromStdString(*value);
}

// Integers convert like Qt's settings do: text that is not a number reads as 0.
int readInt(const QString& path, const Key& key, int def) {
    // The default covers only a missing value. With a default of 29712, a missing key gives 29712,
    // while "29712x", an empty value or a number too large for int gives 0. No range is checked on
    // reading, so a number edited by hand comes back as it stands.
    const auto raw = readRaw(path, key);
    if (!raw) return def;
    bool ok = false;
    const int value = raw->trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Booleans convert like Qt's settings do: empty, "0" and "false" are false.
bool readBool(const QString& path, const Key& key, bool def) {
    const auto raw = readRaw(path, key);
    if (!raw) return def;
    const QString text = raw->trimmed();
    // Any other text is true, even "no" or "off". A key that is present but empty is false even
    // where the default is true.
    return !(text.isEmpty() || text == QLatin1String("0") ||
             text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

QString readText(const QString& path, const Key& key, const QString& def) {
    // A stored empty text is returned as empty; the default is for a missing key or file. Blanks
    // around the text are not trimmed here.
    const auto raw = readRaw(path, key);
    return raw ? *raw : def;
}

// Applies the writes to the file in one read-modify-write, creating folder and file when
// missing. False when the file could not be read or written: it then holds what it held, and
// the log says why whatever its level; it is counted, so the window can say it too.
template <typename Apply>
bool writeFile(const QString& path, Apply&& apply) {
    // Declared outside the locked block because the reason is found under the lock but logged
    // after it is released.
    QString failure;
    {
        std::lock_guard lock(gFileMutex);
        // Creates every missing folder on the way, which the plug-in file's nested path may need,
        // and changes nothing when they exist.
        QDir().mkpath(QFileInfo(path).absolutePath());
        plat::IniFile file(path.toStdString());
        // Loaded inside the same lock as the write: two threads setting different keys each start
        // from the other's finished file, so neither change is lost.
        if (file.load()) {
            apply(file);
            // Replaced whole, so a reader never sees half a file, and with the file's own
            // permissions: a user who made it private keeps it private.
            if (writeWholeFile(path, QByteArray::fromStdString(file.to_text()), &failure)) return true;
        } else {
            // Never replace a file we could not read: its keys would be lost.
            failure = QStringLiteral("%1 cannot be read").arg(QDir::toNativeSeparators(path));
        }
        // Reached by both kinds of failure, with the lock still held as recordFailedWrite needs.
        recordFailedWrite(path);
    }
    // Outside the lock: the log tool reads its level from beamdesk.ini when it is made.
    LogManager::notice(QStringLiteral("settings not saved: %1").arg(failure));
    return false;
}

bool writeInt(const QString& path, const Key& key, int value) {
    // Capturing by reference is enough, since writeFile runs the function before it returns.
    return writeFile(path, [&](plat::IniFile& file) { file.set_int(key.section, key.name, value); });
}

bool writeText(const QString& path, const Key& key, const QString& value) {
    return writeFile(path, [&](plat::IniFile& file) { file.set_string(key.section, key.name, value.toStdString()); });
}

bool writeBool(const QString& path, const Key& key, bool value) {
    return writeFile(path, [&](plat::IniFile& file) { file.set_bool(key.section, key.name, value); });
}

// Both ends are allowed. A value outside is replaced by the fallback, not moved to the nearest
// end: inRangeOr(500, 0, 200, 30) gives 30, not 200.
int inRangeOr(int value, int low, int high, int fallback) {
    return value < low || value > high ? fallback : value;
}
// Zero counts as unset and gives the fallback; 1 is the smallest value that passes.
int positiveOr(int value, int fallback) {
    return value <= 0 ? fallback : value;
}
// Below the floor the result jumps to the fallback, not to the floor itself; the floor passes
// unchanged.
int atLeastOr(int value, int low, int fallback) {
    return value < low ? fallback : value;
}
// Only a truly empty text is replaced; a single blank is kept.
QString nonEmptyOr(const QString& value, const char* fallback) {
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

}  // namespace

// C++ runs this initialisation once even when threads arrive together. The object is never
// deleted, so no destructor of it runs at exit.
SettingManager* SettingManager::instance() {
    static SettingManager* manager = new SettingManager();
    return manager;
}

// Built on each call and not cached, so it follows whatever applicationFolder() gives at that
// moment.
QString SettingManager::deskIniPath() {
    return applicationFolder() + QStringLiteral("/beamdesk.ini");
}

QString SettingManager::pluginIniPath() {
    return applicationFolder() + QStringLiteral("/driver/bin/win64/HLXPlugin.ini");
}

QString SettingManager::getVersion() {
    return QStringLiteral("7.2.0.0");
}

// --- beamdesk.ini ---

QString SettingManager::getLanguage() const {
    // The default stands twice: here for a missing key, in the setter for an empty value. Change
    // both together, as with the other settings built this way.
    return readText(deskIniPath(), kLanguage, QStringLiteral("CN"));
}
bool SettingManager::setLanguage(const QString& value) {
    return writeText(deskIniPath(), kLanguage, nonEmptyOr(value, "CN"));
}

int SettingManager::getCkDriverVersion() const {
    return readInt(deskIniPath(), kCkDriverVersion, 1);
}
bool SettingManager::setCkDriverVersion(int value) {
    // Any value but 0 is stored as 1, so -5 becomes 1.
    return writeInt(deskIniPath(), kCkDriverVersion, value == 0 ? 0 : 1);
}

QString SettingManager::getEquipmentType() const {
    return readText(deskIniPath(), kEquipmentType, QStringLiteral("Basic"));
}
bool SettingManager::setEquipmentType(const QString& value) {
    return writeText(deskIniPath(), kEquipmentType, nonEmptyOr(value, "Basic"));
}

// Stays true until setFirstStart(false) has reached the file; a failed write leaves it true for
// the next call.
bool SettingManager::getFirstStart() const {
    return readBool(deskIniPath(), kFirstStart, true);
}
bool SettingManager::setFirstStart(bool value) {
    return writeBool(deskIniPath(), kFirstStart, value);
}

int SettingManager::getHmdType() const {
    return readInt(deskIniPath(), kHmdType, 3);
}
bool SettingManager::setHmdType(int value) {
    // Only 2 and 3 are kept; 1 or 4 is stored as 3.
    return writeInt(deskIniPath(), kHmdType, inRangeOr(value, 2, 3, 3));
}

int SettingManager::getListenPort() const {
    return readInt(deskIniPath(), kListenPort, 29875);
}
bool SettingManager::setListenPort(int value) {
    return writeInt(deskIniPath(), kListenPort, value);
}

int SettingManager::getLogLevel() const {
    return readInt(deskIniPath(), kLogLevel, 255);
}
bool SettingManager::setLogLevel(int value) {
    // Stored as given, with no correction.
    return writeInt(deskIniPath(), kLogLevel, value);
}

int SettingManager::getManualGraphic() const {
    return readInt(deskIniPath(), kManualGraphic, 0);
}
bool SettingManager::setManualGraphic(int value) {
    return writeInt(deskIniPath(), kManualGraphic, inRangeOr(value, 0, 1, 0));
}

int SettingManager::getMicPort() const {
    return readInt(deskIniPath(), kMicPort, 29712);
}
bool SettingManager::setMicPort(int value) {
    // Zero or a negative number is stored as the same port the getter gives for a missing key.
    return writeInt(deskIniPath(), kMicPort, positiveOr(value, 29712));
}

QString SettingManager::getMulticastGroup() const {
    return readText(deskIniPath(), kMulticastGroup, QStringLiteral("224.0.1.9"));
}
bool SettingManager::setMulticastGroup(const QString& value) {
    // Only emptiness is tested; the text is not checked for being a multicast address.
    return writeText(deskIniPath(), kMulticastGroup, nonEmptyOr(value, "224.0.1.9"));
}

int SettingManager::getMulticastPort() const {
    return readInt(deskIniPath(), kMulticastPort, 29876);
}
bool SettingManager::setMulticastPort(int value) {
    return writeInt(deskIniPath(), kMulticastPort, positiveOr(value, 29876));
}

QString SettingManager::getServerIp() const {
    return readText(deskIniPath(), kServerIp, QString::fromUtf8(kDefaultServerIp));
}
bool SettingManager::setServerIp(const QString& value) {
    return writeText(deskIniPath(), kServerIp, nonEmptyOr(value, kDefaultServerIp));
}

QString SettingManager::getCompareServer() const {
    // Returned as stored. Among the text settings only getWebSite trims what it reads.
    return readText(deskIniPath(), kCompareServer, QString::fromUtf8(kDefaultCompareServer));
}
bool SettingManager::setCompareServer(const QString& value) {
    return writeText(deskIniPath(), kCompareServer, nonEmptyOr(value, kDefaultCompareServer));
}

QString SettingManager::getWebSite() const {
    // Blanks go first, as one after the slash would hide it from the loop below: "host// " becomes
    // "host//" and then "host".
    QString site = readText(deskIniPath(), kWebSite, QString::fromUtf8(kDefaultWebSite)).trimmed();
    // Pages append "/cn/help/..." themselves; a stored trailing slash would double it.
    while (site.endsWith(QLatin1Char('/'))) site.chop(1);
    // A value of "/" or blanks alone is empty by now and gives the default, so unlike the other
    // text getters this one never returns an empty text.
    return site.isEmpty() ? QString::fromUtf8(kDefaultWebSite) : site;
}
bool SettingManager::setWebSite(const QString& value) {
    // Blanks and slashes are stored as they come. The cleaning is done on reading, which also
    // covers a file edited by hand.
    return writeText(deskIniPath(), kWebSite, nonEmptyOr(value, kDefaultWebSite));
}

int SettingManager::getMode() const {
    return readInt(deskIniPath(), kMode, 0);
}
bool SettingManager::setMode(int value) {
    // Anything but 0 or 1 is stored as 0, the wireless mode.
    return writeInt(deskIniPath(), kMode, inRangeOr(value, 0, 1, 0));
}

// --- HLXPlugin.ini ---

int SettingManager::getEyeWidth() const {
    return readInt(pluginIniPath(), kEyeWidth, 1920);
}
bool SettingManager::setEyeWidth(int value) {
    const int width = positiveOr(value, 1920);
    // Both keys change in one write, so a reader never meets a new width with an old height, and a
    // failure leaves both as they were. setEyeWidth(2048) stores 2048 twice; setEyeWidth(0) stores
    // 1920 twice.
    return writeFile(pluginIniPath(), [&](plat::IniFile& file) {
        file.set_int(kEyeWidth.section, kEyeWidth.name, width);
        file.set_int(kEyeHeight.section, kEyeHeight.name, width);  // the eyes are square
    });
}

int SettingManager::getFps() const {
    return readInt(pluginIniPath(), kFps, 72);
}
bool SettingManager::setFps(int value) {
    return writeInt(pluginIniPath(), kFps, positiveOr(value, 72));
}

int SettingManager::getFov() const {
    return readInt(pluginIniPath(), kFov, 1);
}
bool SettingManager::setFov(int value) {
    // 50 and 200 are kept, while 49 or 201 is stored as 95.
    return writeInt(pluginIniPath(), kFov, inRangeOr(value, 50, 200, 95));
}

int SettingManager::getBitrate() const {
    return readInt(pluginIniPath(), kBitrate, 40000000);
}
bool SettingManager::setBitrate(int value) {
    // 1000000 is kept; 999999 is stored as 40000000, not raised to the floor.
    return writeInt(pluginIniPath(), kBitrate, atLeastOr(value, 1000000, 40000000));
}

int SettingManager::getMaxBitrate() const {
    return readInt(pluginIniPath(), kMaxBitrate, 50000000);
}
bool SettingManager::setMaxBitrate(int value) {
    // Checked against its own floor alone. The stored bitrate is not looked at, so the two can be
    // set in either order.
    return writeInt(pluginIniPath(), kMaxBitrate, atLeastOr(value, 1000000, 50000000));
}

int SettingManager::getMtu() const {
    return readInt(pluginIniPath(), kMtu, 1450);
}
bool SettingManager::setMtu(int value) {
    return writeInt(pluginIniPath(), kMtu, positiveOr(value, 1450));
}

int SettingManager::getCodeGop() const {
    return readInt(pluginIniPath(), kCodeGop, 4);
}
bool SettingManager::setCodeGop(int value) {
    // Only two values can be stored: 36 stays 36, and everything else, such as 12 or 37, becomes
    // 4.
    return writeInt(pluginIniPath(), kCodeGop, value == 36 ? 36 : 4);
}

int SettingManager::getTcp() const {
    return readInt(pluginIniPath(), kTcp, 1);
}
bool SettingManager::setTcp(int value) {
    // Any value but 0 turns this on, so 2 is stored as 1.
    return writeInt(pluginIniPath(), kTcp, value == 0 ? 0 : 1);
}

int SettingManager::getMicWork() const {
    return readInt(pluginIniPath(), kMicWork, 0);
}
bool SettingManager::setMicWork(int value) {
    // The opposite of setTcp for odd values: only an exact 1 turns this on, so 2 is stored as 0.
    return writeInt(pluginIniPath(), kMicWork, value == 1 ? 1 : 0);
}

int SettingManager::getAudioDelayTime() const {
    return readInt(pluginIniPath(), kAudioDelayTime, 30);
}
bool SettingManager::setAudioDelayTime(int value) {
    // Zero is a valid delay and is kept, which positiveOr would not allow; 201 is stored as 30.
    return writeInt(pluginIniPath(), kAudioDelayTime, inRangeOr(value, 0, 200, 30));
}

int SettingManager::getControllerType() const {
    return readInt(pluginIniPath(), kControllerType, 0);
}
bool SettingManager::setControllerType(int value) {
    // 0, 1 and 2 are kept; 3 or -1 is stored as 0.
    return writeInt(pluginIniPath(), kControllerType, inRangeOr(value, 0, 2, 0));
}

QString SettingManager::getHmd() const {
    return readText(pluginIniPath(), kHmd, QStringLiteral("arda3"));
}
bool SettingManager::setHmd(const QString& value) {
    // Any text that is not empty is stored without comparing it to a list of known names.
    return writeText(pluginIniPath(), kHmd, nonEmptyOr(value, "arda3"));
}

// Locked because any thread's write may raise the count. It never goes down, so a caller comparing
// before and after also sees failures that other threads had in between.
int SettingManager::failedWriteCount() const {
    std::lock_guard lock(gFileMutex);
    return gFailedWrites;
}

QString SettingManager::lastFailedWritePath() const {
    std::lock_guard lock(gFileMutex);
    // The copy is made before the lock is released. It is a separate step from failedWriteCount(),
    // so another thread's failure may fall between the two calls and change the path.
    return gLastFailedPath;
}
