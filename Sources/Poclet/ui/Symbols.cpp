// Symbolic icons of the theme are single-colour shapes, so one mask recoloured
// with the role's colour gives the look the views ask for. The bundled copies
// (in data/symbols) keep every symbol visible on a desktop without that theme.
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
        {QStringLiteral("shippingbox"), QStringLiteral("package-x-generic-symbolic")},
        {QStringLiteral("arrow.up.bin"), QStringLiteral("send-to-symbolic")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-list-bullet-symbolic")},
        {QStringLiteral("tray.and.arrow.down.fill"), QStringLiteral("folder-drag-accept-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("character.cursor.ibeam"), QStringLiteral("insert-text-symbolic")},
        {QStringLiteral("doc.zipper"), QStringLiteral("media-zip-symbolic")},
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

void ensureResources() { ensureTheme(); }

QIcon icon(const QString& symbol) {
    ensureTheme();
    const QString name = themeName(symbol);
    const QString bundled = QStringLiteral(":/symbols/%1.svg").arg(name);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    if (QFile::exists(bundled)) return QIcon(bundled);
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
