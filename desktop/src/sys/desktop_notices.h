// Desktop notifications shown through the desktop's notification service on
// the session bus. Every call is asynchronous: a missing or slow service never
// holds the window thread, and a notice that cannot be shown is dropped.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

namespace zr {

class DesktopNotices : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotices(QDBusConnection bus, QString app_name, QObject* parent = nullptr);

    // Asks the service to show a notice; the title and body are plain text
    // (the body is escaped, since services read markup there). Gives a key
    // that `close` takes; `answered` follows with it.
    quint64 show(const QString& title, const QString& body, bool silent);
    // Takes the notice away again (once the service has shown it, or as soon
    // as it has).
    void close(quint64 key);

signals:
    // The service has answered the request for `key`: shown or not.
    void answered(quint64 key, bool shown);
    // The notice of `key` is gone from the desktop (dismissed, expired or
    // closed), or was never shown.
    void ended(quint64 key);

private slots:
    void on_service_closed(uint id, uint reason);

private:
    QDBusConnection bus_;
    QString app_name_;
    quint64 next_key_ = 1;
    // key -> the service's id; 0 while the service has not answered.
    QHash<quint64, uint> ids_;
    QHash<quint64, bool> close_wanted_;

    void send_close(uint id);
    // The notice of `key` cannot be shown: answered so and ended.
    void drop(quint64 key);
};

}  // namespace zr
