// Window operations of the page: outer geometry in physical pixels, the
// maximised state and the list of screens. The page saves and restores the
// same measure (the outer frame), so the frame the platform reports is taken
// off when a size is applied; otherwise a window would grow by its frame on
// every save and restore.
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "shell.h"

namespace zr {

namespace {

// Only "main" and "popout-" followed by 1 to 32 lowercase ASCII letters pass; "popout-" alone,
// digits, capitals or a longer tail are refused, both for the asking window and for any target
// named in the arguments.
bool allowed_label(const QString& label) {
    static const QRegularExpression popout(QStringLiteral("^popout-[a-z]{1,32}$"));
    return label == QLatin1String("main") || popout.match(label).hasMatch();
}

// Turns a value into JSON text for a reply: null and undefined become "null", arrays and objects
// are written compactly, and every other kind is read as a boolean; the callers here pass only
// arrays and objects.
QString compact(const QJsonValue& v) {
    if (v.isNull() || v.isUndefined()) return QStringLiteral("null");
    if (v.isArray()) return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isObject()) return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
}

// Rounds half away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
int to_int(double v) { return static_cast<int>(std::lround(v)); }

// A whole number from the page, or nothing.
std::optional<int> int_arg(const QJsonObject& o, const char* key) {
    QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    double d = v.toDouble();
    // NaN, infinities and magnitudes beyond a million are refused, which keeps the rounded value
    // far inside int range; 1000.6 gives 1001.
    if (!std::isfinite(d) || std::abs(d) > 1e6) return std::nullopt;
    return to_int(d);
}

}  // namespace

// A destroyed window leaves a null QPointer in the table, so this gives null for it just as for a
// label never opened.
PageWindow* ShellApp::window(const QString& label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->data();
}

void Bridge::windowOp(const QString& id, const QString& op, const QString& argsJson) {
    auto fail = [&](const QString& why) { emit reply(id, false, why); };
    // The check comes before the arguments are parsed, so a foreign page or a window with another
    // label learns nothing, not even the list of screens.
    if (!from_own_page() || !allowed_label(label_)) return fail(QStringLiteral("Window operations are not allowed here"));
    // Text that is not a JSON object parses to an empty object, so every argument then reads as
    // missing instead of failing here.
    QJsonObject args = QJsonDocument::fromJson(argsJson.toUtf8()).object();

    if (op == QLatin1String("screens")) {
        QJsonArray list;
        // Each screen's logical geometry is multiplied by that screen's own pixel ratio: a screen
        // at x 1920 with ratio 2 is reported at x 3840.
        for (QScreen* s : QGuiApplication::screens()) {
            qreal r = s->devicePixelRatio();
            QRect g = s->geometry();
            list.append(QJsonObject{{QStringLiteral("x"), to_int(g.x() * r)},
                                    {QStringLiteral("y"), to_int(g.y() * r)},
                                    {QStringLiteral("w"), to_int(g.width() * r)},
                                    {QStringLiteral("h"), to_int(g.height() * r)}});
        }
        return emit reply(id, true, compact(list));
    }

    // "screens" and "emit" need no target label, so they are answered before the label is read.
    if (op == QLatin1String("emit")) {
        // Only the windows' own mirror channel passes through here.
        if (args.value(QStringLiteral("name")).toString() != QLatin1String("vx-mirror") ||
            !args.value(QStringLiteral("payload")).isObject())
            return fail(QStringLiteral("Only vx-mirror messages can be sent to the windows"));
        shell_.emit_json_all(QStringLiteral("vx-mirror"), compact(args.value(QStringLiteral("payload"))));
        return emit reply(id, true, QStringLiteral("null"));
    }

    QString target = args.value(QStringLiteral("label")).toString();
    // An absent label reads as the empty string and is refused here with the same message as an
    // unknown one.
    if (!allowed_label(target)) return fail(QStringLiteral("No window is called %1").arg(target));
    PageWindow* w = shell_.window(target);

    if (op == QLatin1String("open")) {
        // "main" passes the label check but is never opened from here.
        if (!target.startsWith(QLatin1String("popout-"))) return fail(QStringLiteral("Only pop-out windows can be opened"));
        if (w) {
            w->raise();
            w->activateWindow();
            // false tells the page the window already existed and was only brought forward; true
            // means it was created.
            return emit reply(id, true, QStringLiteral("false"));
        }
        auto width = int_arg(args, "w"), height = int_arg(args, "h");
        QString title = args.value(QStringLiteral("title")).toString().left(200);
        // Missing or unreadable sizes fall back to 1000 by 700, and each is held within 420..10000
        // and 300..10000, so a width of 200 becomes 420.
        shell_.open_popout(target, title, std::clamp(width.value_or(1000), 420, 10000),
                           std::clamp(height.value_or(700), 300, 10000));
        return emit reply(id, true, QStringLiteral("true"));
    }
    if (op == QLatin1String("get")) {
        // An allowed but unopened window is an answer of null, not a failure, so the page can ask
        // before restoring.
        if (!w) return emit reply(id, true, QStringLiteral("null"));
        qreal r = w->devicePixelRatioF();
        // The frame geometry includes the window decoration, the same outer measure that "set"
        // takes back in.
        QRect f = w->frameGeometry();
        QJsonObject o{{QStringLiteral("x"), to_int(f.x() * r)},
                      {QStringLiteral("y"), to_int(f.y() * r)},
                      {QStringLiteral("w"), to_int(f.width() * r)},
                      {QStringLiteral("h"), to_int(f.height() * r)},
                      {QStringLiteral("max"), w->isMaximized()}};
        return emit reply(id, true, compact(o));
    }
    if (!w) return fail(QStringLiteral("No window is called %1").arg(target));

    if (op == QLatin1String("set")) {
        auto x = int_arg(args, "x"), y = int_arg(args, "y"), width = int_arg(args, "w"), height = int_arg(args, "h");
        if (!x || !y || !width || !height || *width <= 0 || *height <= 0)
            return fail(QStringLiteral("The window geometry is not valid"));
        qreal r = w->devicePixelRatioF();
        QRect f = w->frameGeometry(), g = w->geometry();
        // Example: the page sends w 2000 at ratio 2 with a frame 10 logical pixels wide; 2000 / 2
        // = 1000, minus 10 gives a client width of 990, and the frame brings the outer width back
        // to 1000 logical, 2000 physical.
        int frame_w = f.width() - g.width(), frame_h = f.height() - g.height();
        w->resize(std::max(1, to_int(*width / r) - frame_w), std::max(1, to_int(*height / r) - frame_h));
        w->move(to_int(*x / r), to_int(*y / r));  // a window's position includes its frame
        return emit reply(id, true, QStringLiteral("null"));
    }
    if (op == QLatin1String("focus")) {
        w->raise();
        w->activateWindow();
        return emit reply(id, true, QStringLiteral("null"));
    }
    if (op == QLatin1String("maximize")) {
        // An absent "on" reads as false, so a missing flag restores the normal size.
        if (args.value(QStringLiteral("on")).toBool())
            w->showMaximized();
        else
            w->showNormal();
        return emit reply(id, true, QStringLiteral("null"));
    }
    // An unknown operation gets here only after the target checks, so with a bad or closed label
    // the label error is reported instead.
    fail(QStringLiteral("Unknown window operation %1").arg(op));
}

}  // namespace zr
