#include "fake_steamvr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

#include "services/DriverManager.h"

namespace {

// The stand-in for SteamVR's tool. The registry is a file of folders; "show"
// prints it as the real tool does (header, then one driver per line). A shell
// script: it starts in milliseconds even on a busy machine, where an interpreter
// can take longer than the tool's time-out just to start.
const char* kVrPathReg = R"SH(#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd)
{
    separator=''
    for word in "$@"; do
        printf '%s%s' "$separator" "$word"
        separator=$(printf '\037')
    done
    printf '\n'
} >> "$here/calls.log"
[ -e "$here/hang" ] && exec sleep 60
touch "$here/drivers.txt"
style=lf-named
[ -e "$here/style" ] && style=$(cat "$here/style")
case "$style" in crlf*) eol='\r\n' ;; *) eol='\n' ;; esac
case "$1" in
show)
    if [ -e "$here/raw.txt" ]; then
        cat "$here/raw.txt"
    else
        printf "Runtime path = %s$eol" "$(dirname "$here")"
        printf "External Drivers:$eol"
        index=0
        while IFS= read -r folder; do
            [ -z "$(printf '%s' "$folder" | tr -d ' \t')" ] && continue
            case "$style" in
            *named) printf "\tdriver%d : %s$eol" "$index" "$folder" ;;
            *) printf "\t%s$eol" "$folder" ;;
            esac
            index=$((index + 1))
        done < "$here/drivers.txt"
    fi
    ;;
adddriver)
    grep -qxF -- "$2" "$here/drivers.txt" || printf '%s\n' "$2" >> "$here/drivers.txt"
    ;;
removedriver)
    grep -vxF -- "$2" "$here/drivers.txt" > "$here/drivers.new"
    mv "$here/drivers.new" "$here/drivers.txt"
    ;;
esac
)SH";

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
        // write() creates a plain file; the execute permission lets the script be started as a
        // program.
        QFile::setPermissions(binOf(runtime(i)) + "/vrpathreg.sh",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        runtimes << "\"" + runtime(i) + "\"";
    }
    writePathRegistry(("[" + runtimes.join(",") + "]").toStdString());
    setenv("VR_PATHREG_OVERRIDE", (root() + "/openvrpaths.vrpath").toUtf8().constData(), 1);
    setenv("BEAMDESK_APP_DIR", appDir().toUtf8().constData(), 1);
    forgetDriverManagerState();
    // Generous for a busy machine, yet shorter than the 60 s sleep of a hanging script.
    setVrPathRegTimeout(20000);
}

FakeSteamVR::~FakeSteamVR() {
    unsetenv("VR_PATHREG_OVERRIDE");
    // Runs while the temporary folder still exists, as dir_ is destroyed after this body.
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
    // The last folder needs its newline too: the script's read loop skips an unfinished line, and
    // adddriver appends directly, so "/a" followed by "/b" would become "/a/b".
    write(binOf(runtime()) + "/drivers.txt", (folders.join("\n") + (folders.isEmpty() ? "" : "\n")).toUtf8());
}

QStringList FakeSteamVR::registered() const {
    QStringList folders = QString::fromUtf8(read(binOf(runtime()) + "/drivers.txt")).split("\n");
    // Splitting "/a\n" gives "/a" and an empty string, which is dropped here; a missing file gives
    // an empty list.
    folders.removeAll(QString());
    return folders;
}

void FakeSteamVR::setListingStyle(ListingStyle style) {
    // In the order of ListingStyle, whose value is the index: CrLfNamed is 1 and gives
    // "crlf-named".
    const char* names[] = {"crlf-bare", "crlf-named", "lf-bare", "lf-named"};
    write(binOf(runtime()) + "/style", names[static_cast<int>(style)]);
}

void FakeSteamVR::setRawListing(const std::string& text) {
    write(binOf(runtime()) + "/raw.txt", QByteArray::fromStdString(text));
}

void FakeSteamVR::makeVrPathRegHang() {
    // The file's existence is enough. The script logs its call before looking for it, so hanging
    // calls appear in calls() too.
    write(binOf(runtime()) + "/hang", "");
}

void FakeSteamVR::stopVrPathRegHanging() {
    QFile::remove(binOf(runtime()) + "/hang");
}

std::vector<QStringList> FakeSteamVR::calls() const {
    std::vector<QStringList> result;
    // 0x1f is the octal 037 that the script puts between arguments, so a folder with blanks stays
    // one entry. A call without arguments logs an empty line and is left out.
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
    // On failure this returns from write() alone; the caller carries on with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

QByteArray FakeSteamVR::read(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
