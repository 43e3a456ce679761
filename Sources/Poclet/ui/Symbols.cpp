// Symbolic icons of the theme are single-colour shapes, so one mask recoloured
// with the role's colour gives the look the views ask for. A few symbols are
// drawn here (data/symbols/<symbol>.svg) because the theme's nearest names
// picture something else (its zip is a disk, its package a grid); those win
// over the theme. The fallback keeps an unknown symbol visible.
#include "ui/Symbols.hpp"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QStandardPaths>

// Resources of a static library are linked only when something names them.
static void initBundled() { Q_INIT_RESOURCE(icons); }

namespace Symbols {

namespace {

const QHash<QString, QString>& table() {
    static const QHash<QString, QString> names = {
        {QStringLiteral("arrow.up.bin"), QStringLiteral("send-to-symbolic")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list-bullet-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("folder.fill"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("arrow.down.to.line"), QStringLiteral("go-bottom-symbolic")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new-symbolic")},
    };
    return names;
}

// The theme Qt reads icons from. Without a desktop platform (offscreen, a
// bare X session) Qt names no theme and searches no system folder, so the
// XDG icon folders and the theme Debian always installs stand in.
void ensureTheme() {
    static const bool done = [] {
        initBundled();
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& dir : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                            QStringLiteral("icons"),
                                                            QStandardPaths::LocateDirectory))
            if (!paths.contains(dir)) paths.append(dir);
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)done;
}

}  // namespace

QString themeName(const QString& symbol) { return table().value(symbol); }

QString drawing(const QString& symbol) {
    ensureTheme();
    const QString path = QStringLiteral(":/symbols/%1.svg").arg(symbol);
    return !symbol.isEmpty() && symbol != QLatin1String("fallback") && QFile::exists(path) ? path : QString();
}

void ensureResources() { ensureTheme(); }

QIcon icon(const QString& symbol) {
    ensureTheme();
    if (const QString own = drawing(symbol); !own.isEmpty()) return QIcon(own);
    const QString name = themeName(symbol);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return QIcon(QStringLiteral(":/symbols/fallback.svg"));
}

QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal ratio) {
    QPixmap shape = icon(symbol).pixmap(QSize(size, size), ratio);
    if (shape.isNull()) return shape;
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), shape.deviceIndependentSize().toSize()), color);
    return shape;
}

}  // namespace Symbols
