#include "fake_steamvr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

#include "services/DriverManager.h"

namespace {

// The stand-in for SteamVR's tool. The registry is a file of folders; "show"
// prints it as the real tool does (header, then one driver per line).
const char* kVrPathReg = R"PY(#!/usr/bin/env python3
import os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
def path(name): return os.path.join(here, name)
with open(path('calls.log'), 'a') as log:
    log.write('\x1f'.join(sys.argv[1:]) + '\n')
if os.path.exists(path('hang')):
    time.sleep(60)
drivers = []
if os.path.exists(path('drivers.txt')):
    drivers = [line.rstrip('\n') for line in open(path('drivers.txt')) if line.strip()]
style = open(path('style')).read().strip() if os.path.exists(path('style')) else 'lf-named'
command = sys.argv[1] if len(sys.argv) > 1 else ''
if command == 'show':
    if os.path.exists(path('raw.txt')):
        sys.stdout.write(open(path('raw.txt'), newline='').read())
    else:
        eol = '\r\n' if style.startswith('crlf') else '\n'
        out = 'Runtime path = ' + os.path.dirname(here) + eol + 'External Drivers:' + eol
        for index, folder in enumerate(drivers):
            out += '\t' + ('driver%d : %s' % (index, folder) if style.endswith('named') else folder) + eol
        sys.stdout.write(out)
elif command == 'adddriver':
    if sys.argv[2] not in drivers:
        drivers.append(sys.argv[2])
elif command == 'removedriver':
    drivers = [d for d in drivers if d != sys.argv[2]]
with open(path('drivers.txt'), 'w') as f:
    f.write(''.join(d + '\n' for d in drivers))
)PY";

QString binOf(const QString& runtime) {
    return runtime + "/bin";
}

}  // namespace

FakeSteamVR::FakeSteamVR(int runtimeCount) {
    QDir().mkpath(ownDriver());
    QDir().mkpath(configDir());
    QStringList runtimes;
    for (int i = 0; i < runtimeCount; ++i) {
        QDir().mkpath(runtime(i) + "/drivers");
        write(binOf(runtime(i)) + "/vrpathreg.sh", kVrPathReg);
        write(binOf(runtime(i)) + "/vrstartup.sh", "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(binOf(runtime(i)) + "/vrpathreg.sh",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        runtimes << "\"" + runtime(i) + "\"";
    }
    writePathRegistry(("[" + runtimes.join(",") + "]").toStdString());
    setenv("VR_PATHREG_OVERRIDE", (root() + "/openvrpaths.vrpath").toUtf8().constData(), 1);
    setenv("BEAMDESK_APP_DIR", appDir().toUtf8().constData(), 1);
    forgetDriverManagerState();
    setVrPathRegTimeout(20000);
}

FakeSteamVR::~FakeSteamVR() {
    unsetenv("VR_PATHREG_OVERRIDE");
    forgetDriverManagerState();
}

void FakeSteamVR::writePathRegistry(const std::string& runtimeJson) {
    const std::string json =
        "{\n\t\"config\" : [ \"" + configDir().toStdString() +
        "\" ],\n\t\"external_drivers\" : null,\n\t\"jsonid\" : \"vrpathreg\",\n\t\"runtime\" : " + runtimeJson +
        ",\n\t\"version\" : 1\n}\n";
    write(root() + "/openvrpaths.vrpath", QByteArray::fromStdString(json));
}

void FakeSteamVR::removePathRegistry() {
    QFile::remove(root() + "/openvrpaths.vrpath");
}

void FakeSteamVR::setRegistered(const QStringList& folders) {
    write(binOf(runtime()) + "/drivers.txt", (folders.join("\n") + (folders.isEmpty() ? "" : "\n")).toUtf8());
}

QStringList FakeSteamVR::registered() const {
    QStringList folders = QString::fromUtf8(read(binOf(runtime()) + "/drivers.txt")).split("\n");
    folders.removeAll(QString());
    return folders;
}

void FakeSteamVR::setListingStyle(ListingStyle style) {
    const char* names[] = {"crlf-bare", "crlf-named", "lf-bare", "lf-named"};
    write(binOf(runtime()) + "/style", names[static_cast<int>(style)]);
}

void FakeSteamVR::setRawListing(const std::string& text) {
    write(binOf(runtime()) + "/raw.txt", QByteArray::fromStdString(text));
}

void FakeSteamVR::makeVrPathRegHang() {
    write(binOf(runtime()) + "/hang", "");
}

std::vector<QStringList> FakeSteamVR::calls() const {
    std::vector<QStringList> result;
    for (const QString& line : QString::fromUtf8(read(binOf(runtime()) + "/calls.log")).split("\n"))
        if (!line.isEmpty()) result.push_back(line.split(QChar(0x1f)));
    return result;
}

void FakeSteamVR::clearCalls() {
    QFile::remove(binOf(runtime()) + "/calls.log");
}

void FakeSteamVR::write(const QString& path, const QByteArray& content) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

QByteArray FakeSteamVR::read(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
