#pragma once
// A SteamVR installation of its own for one test: a path registry file, a runtime
// folder whose vrpathreg.sh records every call and keeps a driver registry in a
// file, a config folder for the play-area file, and the program folder.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "temp_dir.h"

enum class ListingStyle { CrLfBare, CrLfNamed, LfBare, LfNamed };

class FakeSteamVR {
public:
    explicit FakeSteamVR(int runtimeCount = 1);
    ~FakeSteamVR();

    QString root() const { return QString::fromStdString(dir_.path()); }
    QString appDir() const { return root() + "/app"; }
    QString ownDriver() const { return appDir() + "/driver"; }
    QString runtime(int index = 0) const { return root() + "/runtime" + QString::number(index); }
    QString configDir() const { return root() + "/config"; }
    QString chaperoneFile() const { return configDir() + "/chaperone_info.vrchap"; }

    // The drivers SteamVR has registered, one folder per line of the registry.
    void setRegistered(const QStringList& folders);
    QStringList registered() const;
    void setListingStyle(ListingStyle style);
    // What "show" prints, verbatim, instead of the registry.
    void setRawListing(const std::string& text);
    void makeVrPathRegHang();
    void stopVrPathRegHanging();
    // Every call of vrpathreg so far, each as its argument list.
    std::vector<QStringList> calls() const;
    void clearCalls();
    // Rewrites the path registry file with this "runtime" value (raw JSON).
    void writePathRegistry(const std::string& runtimeJson);
    void removePathRegistry();

    void write(const QString& path, const QByteArray& content) const;
    QByteArray read(const QString& path) const;

private:
    testsupport::TempDir dir_;
};
