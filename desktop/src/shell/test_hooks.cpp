#include "test_hooks.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace zr {

bool test_hooks_on() {
    static const bool on = qEnvironmentVariable("ZR_TEST_HOOKS") == QLatin1String("1");
    return on;
}

namespace {

// For the whole-program tests only (ZR_TEST_HOOKS=1): each dialog the
// program shows is described on standard error once it has been drawn and
// stayed so for a moment, as "zr-test-dialog " and one line of JSON: its X
// window, its title, and where its texts are (labels, buttons, the text of the
// first rows of its lists that are not chosen, without their icons), in the window's pixels, so
// that a test can read those places off the screen.
class DialogReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        auto* dialog = qobject_cast<QDialog*>(static_cast<QWidget*>(watched)->window());
        if (!dialog) return false;
        auto* quiet = dialog->findChild<QTimer*>(QStringLiteral("zr-test-report"), Qt::FindDirectChildrenOnly);
        if (!quiet) {
            quiet = new QTimer(dialog);
            quiet->setObjectName(QStringLiteral("zr-test-report"));
            quiet->setSingleShot(true);
            quiet->setInterval(200);
            connect(quiet, &QTimer::timeout, dialog, [dialog] { report(dialog); });
        }
        quiet->start();
        return false;
    }

private:
    static void report(QDialog* dialog) {
        const qreal dpr = dialog->devicePixelRatioF();
        QJsonArray texts;
        auto add = [&](QWidget* w, const QRect& r, const QString& text) {
            const QRect in = r.intersected(w->rect());
            if (in.width() < 4 || in.height() < 4) return;
            const QPoint at = w->mapTo(dialog, in.topLeft());
            texts.append(QJsonObject{{"text", text},
                                     {"x", qRound(at.x() * dpr)},
                                     {"y", qRound(at.y() * dpr)},
                                     {"w", qRound(in.width() * dpr)},
                                     {"h", qRound(in.height() * dpr)}});
        };
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(dialog) || !w->isEnabled()) continue;
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
                add(label, label->contentsRect(), label->text());
            } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
                add(button, button->rect().adjusted(4, 4, -4, -4), button->text());  // inside its frame
            } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
                const int icon = view->iconSize().isValid() ? view->iconSize().width() : 16;
                for (int row = 0; row < std::min(view->model()->rowCount(view->rootIndex()), 6); ++row) {
                    const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
                    // A chosen row is drawn in the desktop's selection colours.
                    if (view->selectionModel() && view->selectionModel()->isSelected(index)) continue;
                    const QRect r = view->visualRect(index).adjusted(icon + 8, 1, 0, -1);
                    add(view->viewport(), r, index.data().toString());
                }
            }
        }
        const QJsonObject line{{"window", QString::number(dialog->winId())},
                               {"title", dialog->windowTitle()},
                               {"texts", texts}};
        std::fprintf(stderr, "zr-test-dialog %s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stderr);
    }
};

}  // namespace

void report_dialogs(QObject* owner) { qApp->installEventFilter(new DialogReporter(owner)); }

}  // namespace zr
