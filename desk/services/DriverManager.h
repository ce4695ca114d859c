#pragma once
// Preparing SteamVR for streaming: finding it, registering the program's driver
// folder as its only external driver (and giving the others back at quit), moving
// the earlier home program's driver folder aside, the play-area file, the firewall
// rule for SteamVR's server and the graphics-driver check.
//
// The operations that run SteamVR's tool (vrpathreg) run one after another on a thread of
// their own, in the order they are asked for; the window thread waits for each with its
// events handled, so the window stays live. A tool that hangs is stopped after its time-out
// and not run again in this run of the program.
#include <QDir>
#include <QString>
#include <QStringList>
#include <string>

QString getVrPathRegPath();
QStringList getRuntimeDirs();
QStringList getChaperoneFiles();
QString getUserName();

bool isSteamVRInstalled();
bool isSteamVRRunning();
bool isDriverRegistered();
bool registerDriver();
bool registerDriverExclusively();
bool unregisterDriver();
bool removeDriver(QString folder);
bool restoreExternalDrivers();
bool relocateHomeDriver(int restore);
bool startSteamVR();
void resetChaperone();

bool isFirewallEnabled();
bool ensureFirewallRules();
bool ensureFirewallRule(std::wstring program);
bool addFirewallRules();
bool addFirewallRule(std::wstring program);

bool isNvidiaDriverRecent();

bool copyDirectory(QDir from, QDir to, bool overwrite);
bool removeDirectory(QString path);

// The streaming universe of the play-area file.
inline constexpr quint64 kStreamingUniverseId = 2019;
inline constexpr const char* kSteamVRStartUrl = "steam://rungameid/250820";

// The program is ending: from now on a run of SteamVR's tool that has not answered yet in
// this run of the program may take at most `milliseconds` (a run under way counts from now);
// one that has answered before is slow rather than hung and gets 5 s a run. A run that takes
// longer is stopped and the tool not run again, and no driver is registered any more. What a
// stopped tool kept from being given back stays in the restore record for the next start.
void finishSteamVRWorkWithin(int milliseconds);

// How long one run of vrpathreg may take before it is given up (30000 ms);
// tests shorten it. Not thread-safe: set it before the first call.
void setVrPathRegTimeout(int milliseconds);
// What the process remembered (the drivers taken from SteamVR, whether the home
// driver folder was moved); tests start each case from a fresh process state.
QStringList savedExternalDriverList();
void forgetDriverManagerState();
