// Desktop notices against a notification service of the test's own on a
// private session bus.
#include "sys/desktop_notices.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "test_processes.h"

namespace zr {
namespace {

using namespace std::chrono_literals;

// What a notification service is sent, and the service's own side of it.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as the service received it, with the id the service gave it.
    struct Notice {
        QString app, summary, body;
        QVariantMap hints;
        uint id;
    };
    explicit FakeNotificationService(QDBusConnection bus) : bus_(std::move(bus)) {}
    std::vector<Notice> notices;
    std::vector<uint> closed;

public slots:
    // Each call adds a new notice, and replaces, icon, actions and timeout are ignored. Ids are
    // the notice's index plus 41, so the first is 41 and the second is 42.
    uint Notify(const QString& app, uint /*replaces*/, const QString& /*icon*/, const QString& summary,
                const QString& body, const QStringList& /*actions*/, const QVariantMap& hints, int /*timeout*/) {
        notices.push_back({app, summary, body, hints, uint(notices.size() + 41)});
        return notices.back().id;
    }
    // Records the id, then broadcasts NotificationClosed with reason 3, which the notification
    // spec uses for closing by a CloseNotification call. The client sees a notice end only after
    // this signal arrives.
    void CloseNotification(uint id) {
        closed.push_back(id);
        QDBusMessage gone = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("NotificationClosed"));
        gone << id << uint(3);
        bus_.send(gone);
    }

private:
    QDBusConnection bus_;
};

// Runs the event loop until `done` holds; false when it still does not
// after `limit`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    QEventLoop loop;
    // Without the timer, WaitForMoreEvents could block with no events coming, and the deadline
    // would never be checked.
    QTimer wake;  // wakes the loop now and then to look at `done` again
    wake.start(10);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class DesktopNoticesTest : public ::testing::Test {
protected:
    // Only one QCoreApplication may exist. argc and argv are static because Qt keeps references to
    // them for the application's lifetime.
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "desktop-tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        dir_ = std::make_unique<test::TempDir>();
        // A bus of the test's own: no activation of services installed on
        // the machine, anyone may own any name.
        const auto conf = dir_->path() / "bus.conf";
        // The policy lets anyone send, eavesdrop and own any name, so the fake service can
        // register under the notification name.
        std::ofstream(conf) << "<busconfig><type>session</type><listen>unix:dir=" << dir_->path().string()
                            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                               "<allow own=\"*\"/></policy></busconfig>";
        const auto out = dir_->path() / "address";
        // --print-address=1 writes the bus address to standard output, which Child sends to the
        // `out` file.
        daemon_ = std::make_unique<test::Child>(
            std::vector<std::string>{"dbus-daemon", "--config-file=" + conf.string(), "--nofork", "--print-address=1"},
            out);
        ASSERT_TRUE(daemon_->started());
        ASSERT_TRUE(test::eventually([&] {
            std::ifstream in(out);
            std::string line;
            // Takes the address only once a whole line is there. eof would be set if the line had
            // no newline yet, so a half-written address is rejected.
            return std::getline(in, line) && !in.eof() && !(address_ = QString::fromStdString(line)).isEmpty();
        }));
    }
    static void TearDownTestSuite() {
        // The named connections are dropped before the daemon is killed and its folder removed.
        for (const char* name : {"svc", "client"}) QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
        daemon_.reset();
        dir_.reset();
    }
    // Connections made under the same name share one connection.
    static QDBusConnection connect(const char* name) {
        return QDBusConnection::connectToBus(address_, QString::fromLatin1(name));
    }

    static inline std::unique_ptr<test::TempDir> dir_;
    static inline std::unique_ptr<test::Child> daemon_;
    static inline QString address_;
};

// Records the answers and ends of one notifier.
struct Seen {
    // Each key with whether the service accepted the notice, in the order the answers arrived.
    std::vector<std::pair<quint64, bool>> answers;
    std::vector<quint64> ended;
    explicit Seen(DesktopNotices& n) {
        QObject::connect(&n, &DesktopNotices::answered, [this](quint64 k, bool shown) { answers.emplace_back(k, shown); });
        QObject::connect(&n, &DesktopNotices::ended, [this](quint64 k) { ended.push_back(k); });
    }
    // Returns nullopt until the key has been answered.
    std::optional<bool> answer(quint64 key) const {
        for (auto [k, shown] : answers)
            if (k == key) return shown;
        return std::nullopt;
    }
    bool has_ended(quint64 key) const { return std::find(ended.begin(), ended.end(), key) != ended.end(); }
};

TEST_F(DesktopNoticesTest, ShowsPlainTextNoticesAndClosesThem) {
    QDBusConnection svc = connect("svc");
    ASSERT_TRUE(svc.isConnected());
    FakeNotificationService service(svc);
    // Publishing the slots at the standard path, then owning the standard name, makes this object
    // the bus's notification service before any client sends a notice.
    ASSERT_TRUE(svc.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(svc.registerService(QStringLiteral("org.freedesktop.Notifications")));

    DesktopNotices notices(connect("client"), QStringLiteral("ZOR ZE Riruru"));
    Seen seen(notices);
    // A spot comment carries whatever the peer typed: it must show as typed.
    const quint64 spot = notices.show(QStringLiteral("Wanted station: K1ABC <i>"),
                                      QStringLiteral("<b>CQ</b> & \"73\" <a href=\"x\">"), true);
    const quint64 logged = notices.show(QStringLiteral("QSO logged: K1ABC · United States · 20m"), QString(), false);
    // show() returns a key at once, and the answer comes later through the event loop.
    ASSERT_TRUE(pump_until([&] { return seen.answer(spot) && seen.answer(logged); }));
    EXPECT_EQ(seen.answer(spot), true);
    EXPECT_EQ(seen.answer(logged), true);
    ASSERT_EQ(service.notices.size(), 2u);
    const auto& first = service.notices[0];
    EXPECT_EQ(first.app, QStringLiteral("ZOR ZE Riruru"));
    EXPECT_EQ(first.summary, QStringLiteral("Wanted station: K1ABC <i>"));
    EXPECT_EQ(first.body, QStringLiteral("&lt;b&gt;CQ&lt;/b&gt; &amp; &quot;73&quot; &lt;a href=&quot;x&quot;&gt;"));
    EXPECT_EQ(first.hints.value(QStringLiteral("suppress-sound")), QVariant(true));
    EXPECT_EQ(service.notices[1].summary, QStringLiteral("QSO logged: K1ABC · United States · 20m"));
    EXPECT_EQ(service.notices[1].body, QString());
    EXPECT_FALSE(service.notices[1].hints.contains(QStringLiteral("suppress-sound")));

    // Closing from the program reaches the service, whose closing signal ends
    // the notice; the other one stays.
    notices.close(spot);
    ASSERT_TRUE(pump_until([&] { return seen.has_ended(spot); }));
    // Only the spot's service id was closed. The logged notice keeps going.
    EXPECT_EQ(service.closed, std::vector<uint>{first.id});
    EXPECT_FALSE(seen.has_ended(logged));

    // A notice closed before the service has answered is closed once it has.
    const quint64 quick = notices.show(QStringLiteral("Update available"), QStringLiteral("soon"), true);
    // The close is issued before the Notify reply has arrived, so the notifier must hold it until
    // the service id is known.
    notices.close(quick);
    ASSERT_TRUE(pump_until([&] { return seen.has_ended(quick); }));
    EXPECT_EQ(service.closed.back(), service.notices.back().id);

    // Removing the service leaves the shared bus without one, which the next test relies on.
    svc.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    svc.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

TEST_F(DesktopNoticesTest, WithoutAServiceTheRequestIsAnsweredAndDropped) {
    struct Case {
        const char* what;
        QDBusConnection bus;
    };
    // The second case connects to a path with no bus behind it, so there is no connection at all.
    const Case cases[] = {
        {"a bus without a notification service", connect("client")},
        {"no bus at all", QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("dead"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopNotices notices(c.bus, QStringLiteral("ZOR ZE Riruru"));
        Seen seen(notices);
        const quint64 key = notices.show(QStringLiteral("QSO logged: K1ABC"), QString(), true);
        // Without a service, each notice is both answered false and ended.
        ASSERT_TRUE(pump_until([&] { return seen.answer(key).has_value() && seen.has_ended(key); }));
        EXPECT_EQ(seen.answer(key), false);
        // The notice has already ended, so this close must be accepted without effect.
        notices.close(key);  // nothing left to close
    }
    // The failed connection is still registered under its name until it is disconnected.
    QDBusConnection::disconnectFromBus(QStringLiteral("dead"));
}

}  // namespace
}  // namespace zr

#include "desktop_notices_test.moc"
