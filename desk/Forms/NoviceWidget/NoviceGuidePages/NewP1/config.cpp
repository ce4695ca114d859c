/*
 * Gathers what the PC has, rates it, and refines the graphics and processor ratings with
 * comparison lists fetched over the network. Config reads the hardware in its constructor, so
 * contents and the memory and system ratings are there at once, while graphics and processor stay
 * at 0 until the lists arrive. Config::createPool starts the fetch; the reply is collected piece
 * by piece, finished in onHttpFinished, parsed into mLists, and createPoolFinished then leads
 * Config to rate both and emit configUpdate. A failed fetch takes the same path with the cached
 * file's bytes, so the signal chain does not depend on the network.
 */
#include "Forms/NoviceWidget/NoviceGuidePages/NewP1/config.h"

#include <QDebug>
#include <QFile>
#include <QMetaEnum>
#include <QNetworkRequest>
#include <QUrl>
#include <cmath>

#include "plat/ini_file.h"
#include "plat/pcinfo/pc_properties.h"
#include "services/ApplicationFolder.h"
#include "services/SettingManager.h"
#include "services/WholeFileWrite.h"

namespace {

// valueToKey gives null for a value the enum does not hold, so the bare number is logged instead.
QString errorName(QNetworkReply::NetworkError code) {
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return name ? QString::fromLatin1(name) : QString::number(code);
}

// A part matches anywhere in the name, whatever its case, and the first hit ends the search. An
// empty list matches nothing.
bool containsAnyOf(const QString& name, const QStringList& parts) {
    for (const QString& part : parts) {
        if (name.contains(part, Qt::CaseInsensitive)) return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// HttpCommunication

HttpCommunication::HttpCommunication(QObject* parent) : QObject(parent) {}

// A blank setting counts as unset because it is trimmed before the test. Trailing slashes are all
// dropped, so appending "/info/flow" gives exactly one slash at the join.
QString HttpCommunication::serverAddress() {
    QString address = SettingManager::instance()->getCompareServer().trimmed();
    if (address.isEmpty()) address = QString::fromLatin1(SettingManager::kDefaultCompareServer);
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    return address;
}

QString HttpCommunication::compareFilePath() {
    return applicationFolder() + QStringLiteral("/compare.json");
}

void HttpCommunication::createPool() {
    // mManager outlives a single request, so a second call would connect finished again and handle
    // each reply twice; UniqueConnection prevents that.
    connect(&mManager, &QNetworkAccessManager::finished, this, &HttpCommunication::onHttpFinished,
            Qt::UniqueConnection);
    QNetworkRequest request(QUrl(serverAddress() + QStringLiteral("/info/flow")));
    // The buffer and the size flag belong to one request and must be reset before its first bytes
    // can arrive.
    mData.clear();
    mTooLarge = false;
    mReply = mManager.get(request);
    connect(mReply, &QNetworkReply::readyRead, this, &HttpCommunication::httpReadyRead);
    connect(mReply, &QNetworkReply::downloadProgress, this, &HttpCommunication::onHttpDownloadProgress);
    connect(mReply, &QNetworkReply::errorOccurred, this, &HttpCommunication::onHttpError);
    // Certificate errors are not ignored: they fail the request.
    connect(mReply, &QNetworkReply::sslErrors, this, &HttpCommunication::onSslErrors);
}

void HttpCommunication::httpReadyRead() {
    if (!mReply || mTooLarge) return;
    // The bytes still waiting are counted before they are read, so the buffer never grows past the
    // limit. A reply of exactly kMaxReplyBytes is accepted, one byte more is refused.
    if (mData.size() + mReply->bytesAvailable() > kMaxReplyBytes) {
        qDebug() << "httpReadyRead"
                 << ", reply larger than" << kMaxReplyBytes << "bytes, refused";
        // The flag must be set before abort(), because aborting makes the reply finish and
        // onHttpFinished reads the flag to reject the data.
        mTooLarge = true;
        mData.clear();
        mReply->abort();
        return;
    }
    mData.append(mReply->readAll());
}

void HttpCommunication::onHttpDownloadProgress(qint64 bytesReceived, qint64 bytesTotal) {
    qDebug() << "onHttpDownloadProgress"
             << ", bytesReceived:" << bytesReceived << ", bytesTotal:" << bytesTotal;
}

void HttpCommunication::onHttpError(QNetworkReply::NetworkError code) {
    qDebug().noquote() << "onHttpError"
                       << ", NetworkError:" << errorName(code);
}

void HttpCommunication::onSslErrors(const QList<QSslError>& errors) {
    qDebug() << "onSslErrors"
             << ", QSslError:" << errors;
}

// Ends a request whether it succeeded, failed or was aborted. The reply is released with
// deleteLater because it is still emitting the signal that led here.
void HttpCommunication::onHttpFinished(QNetworkReply* reply) {
    if (!reply) return;
    reply->deleteLater();
    if (reply != mReply) return;  // a reply of an earlier request
    // Takes in bytes that no readyRead has delivered yet. This can still push the reply over the
    // limit, so the result is judged only afterwards.
    if (!mTooLarge && reply->bytesAvailable() > 0) httpReadyRead();
    const bool good = reply->error() == QNetworkReply::NoError && !mTooLarge;
    qDebug().noquote() << "onHttpFinished"
                       << ", reply error:" << errorName(reply->error());
    qDebug() << "receive data:" << mData;

    const QString path = compareFilePath();
    if (good) {
        // The new reply replaces the cache whole, checked on disk before it takes the old
        // file's place, so a failed write (a full disk) leaves the last good lists in place.
        // The fresh lists are used either way.
        QString reason;
        if (!writeWholeFile(path, mData, &reason)) qDebug().noquote() << "compare file open failed!" << reason;
    } else {
        // Bytes of a broken reply are dropped so that they cannot mix with the cached ones.
        // Without a readable cache mData stays empty.
        mData.clear();
        QFile file(path);
        if (file.exists()) {
            if (file.open(QIODevice::ReadOnly))
                mData = file.read(kMaxReplyBytes);
            else
                qDebug() << "compare file open failed!";
        }
    }

    readLists();
    // Emitted after failures too, since Config waits for it before it gives any graphics or
    // processor rating.
    emit createPoolFinished();
}

// Lists the reply does not hold keep what an earlier reply gave.
void HttpCommunication::readLists() {
    const QMap<int, QStringList> lists = readCompareLists(mData);
    for (auto it = lists.cbegin(); it != lists.cend(); ++it) mLists[it.key()] = it.value();
}

// The first list that matches decides. Graphics lists are tried from high to low, so a name on
// both the high and mid lists is GraphicsHigh; processor lists start with the low one, so a name
// on both is CpuLow.
int HttpCommunication::getLevel(int kind, const QString& name) const {
    const auto matches = [&](int code) { return containsAnyOf(name, mLists.value(code)); };
    if (kind == 1) {
        if (matches(GraphicsHigh)) return GraphicsHigh;
        if (matches(GraphicsMid)) return GraphicsMid;
        if (matches(GraphicsLow)) return GraphicsLow;
        return 0;
    }
    if (kind == 2) {
        if (matches(CpuLow)) return CpuLow;
        if (matches(CpuMid)) return CpuMid;
        return 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Config

Config::Config(QObject* parent) : QObject(parent) {
    getPros();
}

void Config::getPros() {
    // Graphics: every adapter, in enumeration order.
    QStringList adapters;
    for (const std::string& name : plat::pcinfo::graphics_adapter_names()) {
        adapters.append(QString::fromStdString(name));
        qDebug().noquote() << __FILE__ << "getPros"
                           << ", graphics:" << adapters.last();
    }
    // The separator must match the one onCreatePoolFinished splits on. Until then getContent
    // returns all adapters in one string.
    mContents[ConfigGraphics] = adapters.join(QLatin1Char('|'));
    mResults[ConfigGraphics] = 0;

    // Processor.
    mContents[ConfigCpu] = QString::fromStdString(plat::pcinfo::processor_name());
    mResults[ConfigCpu] = 0;
    qDebug().noquote() << __FILE__ << "getPros"
                       << ", cpu:" << mContents[ConfigCpu];

    // Memory in whole GiB, halves rounded up.
    const double gib = static_cast<double>(plat::pcinfo::total_physical_memory()) / (1024.0 * 1024.0 * 1024.0);
    // For example, 7.9 GiB becomes floor(8.4) = 8, shown as "8GB" and rated 2; 15.9 becomes 16 and
    // is rated 3; 7.4 becomes 7 and is rated 1.
    const long long n = static_cast<long long>(std::floor(gib + 0.5));
    mContents[ConfigMemory] = QString::number(n) + QStringLiteral("GB");
    mResults[ConfigMemory] = n > 8 ? 3 : (n == 8 ? 2 : 1);
    qDebug().noquote() << __FILE__ << "getPros"
                       << ", memory:" << mContents[ConfigMemory];

    // Operating system.
    const plat::pcinfo::OsDescription os = plat::pcinfo::os_description();
    QString type = QString::fromStdString(os.productType);
    const QString version = QString::fromStdString(os.productVersion);
    qDebug().noquote() << "osName:" << type << "osVersion:" << version
                       << "prettyProductName:" << QString::fromStdString(os.prettyName);
    qDebug().noquote() << "windwosversion:" << version << "kernelVerson:" << QString::fromStdString(os.kernelVersion);
    if (type == QLatin1String("windows")) type = QStringLiteral("Windows");
    mContents[ConfigOs] = type + QLatin1Char(' ') + version;
    mResults[ConfigOs] = plat::pcinfo::os_level(os);
    qDebug().noquote() << __FILE__ << "getPros"
                       << ", os:" << mContents[ConfigOs];
}

void Config::createPool() {
    mHttp = new HttpCommunication(this);
    // Connected before the request starts, so its end cannot be missed.
    connect(mHttp, &HttpCommunication::createPoolFinished, this, &Config::onCreatePoolFinished);
    mHttp->createPool();
}

// Picks the best rated adapter and keeps only that one as the graphics content. The search starts
// at GraphicsLow, so an unlisted adapter (0) never replaces the first one, and of two equal codes
// the later adapter wins. With codes 0 and GraphicsMid the second adapter is kept with result 2;
// with no match the first is kept with result 1.
void Config::onCreatePoolFinished() {
    const QStringList adapters = mContents.value(ConfigGraphics).split(QLatin1Char('|'));
    QString best = adapters.first();
    int bestCode = GraphicsLow;
    for (const QString& adapter : adapters) {
        const int code = mHttp ? mHttp->getLevel(1, adapter) : 0;
        if (code >= bestCode) {
            best = adapter;
            bestCode = code;
        }
    }
    mContents[ConfigGraphics] = best;
    mResults[ConfigGraphics] = bestCode == GraphicsHigh ? 3 : (bestCode == GraphicsMid ? 2 : 1);

    const int cpuCode = mHttp ? mHttp->getLevel(2, mContents.value(ConfigCpu)) : 0;
    // Unlike graphics, an unlisted processor gets 0, not identified, rather than 1.
    mResults[ConfigCpu] = cpuCode == CpuLow ? 1 : (cpuCode == CpuMid ? 2 : 0);
    emit configUpdate();
}
