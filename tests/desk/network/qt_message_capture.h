/*
 * The constructor installs handle() as Qt's process-wide message handler and makes this object the
 * current one; handle() then appends messages from any thread to messages_ under one shared mutex.
 * There is a single current slot, so captures must not overlap in time.
 */
#pragma once
// Collects the framework's debug, warning and error messages while it lives (the
// desk program's services log through them).
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>

namespace desktest {

class QtMessageCapture {
public:
    QtMessageCapture() {
        std::lock_guard lock(mutex());
        current() = this;
        previous_ = qInstallMessageHandler(&QtMessageCapture::handle);
    }
    ~QtMessageCapture() {
        // The old handler returns first. A message already on its way into handle() then finds
        // this object still whole or a null pointer, which it skips.
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex());
        current() = nullptr;
    }
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    // Returns a copy made under the lock, so contains() can walk it while other threads log.
    QStringList messages() const {
        std::lock_guard lock(mutex());
        return messages_;
    }
    bool contains(const QString& fragment) const {
        for (const QString& m : messages()) {
            if (m.contains(fragment)) return true;
        }
        return false;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static QtMessageCapture*& current() {
        static QtMessageCapture* c = nullptr;
        return c;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        std::lock_guard lock(mutex());
        if (current()) current()->messages_.append(message);
    }

    QtMessageHandler previous_ = nullptr;
    QStringList messages_;
};

}  // namespace desktest
