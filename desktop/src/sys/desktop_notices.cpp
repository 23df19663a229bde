#include "sys/desktop_notices.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace zr {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
}  // namespace

DesktopNotices::DesktopNotices(QDBusConnection bus, QString app_name, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), app_name_(std::move(app_name)) {
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("NotificationClosed"), this, SLOT(on_service_closed(uint, uint)));
}

quint64 DesktopNotices::show(const QString& title, const QString& body, bool silent) {
    const quint64 key = next_key_++;
    ids_.insert(key, 0);
    QVariantMap hints;
    if (silent) hints.insert(QStringLiteral("suppress-sound"), true);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // Services may read a small markup in the body; text from peers (a spot's
    // comment, say) must show as it is written.
    call << app_name_ << uint(0) << QString() << title << body.toHtmlEscaped() << QStringList() << hints << int(-1);
    if (!bus_.isConnected()) {
        // No session bus at all: the call would never be answered. Answered
        // after the caller has its key, as a service's answer would be.
        QMetaObject::invokeMethod(this, [this, key] { drop(key); }, Qt::QueuedConnection);
        return key;
    }
    auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            drop(key);
            return;
        }
        ids_[key] = reply.value();
        if (close_wanted_.take(key)) send_close(reply.value());
        emit answered(key, true);
    });
    return key;
}

void DesktopNotices::drop(quint64 key) {
    close_wanted_.remove(key);
    ids_.remove(key);
    emit answered(key, false);
    emit ended(key);
}

void DesktopNotices::close(quint64 key) {
    auto it = ids_.find(key);
    if (it == ids_.end()) return;
    if (*it == 0)
        close_wanted_.insert(key, true);
    else
        send_close(*it);
}

void DesktopNotices::send_close(uint id) {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface),
                                                       QStringLiteral("CloseNotification"));
    call << id;
    // The service answers with a NotificationClosed signal; the reply itself
    // carries nothing.
    bus_.asyncCall(call);
}

void DesktopNotices::on_service_closed(uint id, uint /*reason*/) {
    for (auto it = ids_.begin(); it != ids_.end(); ++it) {
        if (*it == id) {
            const quint64 key = it.key();
            ids_.erase(it);
            emit ended(key);
            return;
        }
    }
}

}  // namespace zr
