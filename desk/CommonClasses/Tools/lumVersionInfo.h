/*
 * Holds one answer as independent strings plus a number; the setters store whatever they are
 * given, so nothing here ties one value to another. QObject forbids copying, so the copy
 * operations that let an answer be returned by value are written by hand.
 */
#ifndef LUMVERSIONINFO_H
#define LUMVERSIONINFO_H

#include <QObject>
#include <QString>

// What the update service answered: an outcome code, or the newest version's details.
class lumVersionInfo : public QObject
{
    Q_OBJECT
public:
    explicit lumVersionInfo(QObject *parent = nullptr);
    // A field added below also has to be added to the assignment operator's list, or copies
    // silently lose it.
    lumVersionInfo(const lumVersionInfo &other);
    lumVersionInfo &operator=(const lumVersionInfo &other);

    QString getStatus() const { return m_status; }
    void setStatus(const QString &status) { m_status = status; }
    QString getFittings() const { return m_fittings; }
    void setFittings(const QString &fittings) { m_fittings = fittings; }
    QString getVersion() const { return m_version; }
    void setVersion(const QString &version) { m_version = version; }
    QString getPlatform() const { return m_platform; }
    void setPlatform(const QString &platform) { m_platform = platform; }
    QString getUrl() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    QString getCheckCode() const { return m_checkcode; }
    void setCheckCode(const QString &checkcode) { m_checkcode = checkcode; }
    QString getCheckCodeB() const { return m_checkcodeB; }
    void setCheckCodeB(const QString &checkcodeB) { m_checkcodeB = checkcodeB; }
    qint32 getErrorCode() const { return m_errorcode; }
    void setErrorCode(qint32 errorcode) { m_errorcode = errorcode; }

private:
    QString m_status;
    QString m_fittings;
    QString m_version;
    QString m_platform;
    QString m_url;
    QString m_checkcode;
    QString m_checkcodeB;
    // The number needs an initial value of its own; the strings start out null by themselves.
    qint32 m_errorcode = 0;
};

#endif // LUMVERSIONINFO_H
