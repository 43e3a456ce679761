// Every symbol the views name must draw something real: a misspelt or missing
// theme name would otherwise show the fallback (or nothing) only on screen.
#include "ui/Mark.hpp"
#include "ui/Symbols.hpp"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// Pixels that are not transparent.
int inked(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ++n;
    return n;
}

const char* const kSymbols[] = {
    "shippingbox", "arrow.up.bin", "list.bullet", "tray.and.arrow.down.fill",
    "exclamationmark.triangle", "exclamationmark.triangle.fill", "checkmark.circle.fill",
    "character.cursor.ibeam", "doc.zipper", "doc", "folder", "folder.fill", "lock.fill",
    "arrow.down.to.line", "folder.badge.plus",
};

}  // namespace

// A named symbol shows either our own drawing or the theme's icon, never the
// fallback, and is drawn wholly in the colour its role asks for.
TEST(Symbols, EveryNamedSymbolDrawsARealPictureInItsRoleColour) {
    const bool theme = QDir(QStringLiteral("/usr/share/icons/Adwaita")).exists();
    Symbols::ensureResources();
    const QImage fallback = Symbols::pixmap(QStringLiteral("no.such.symbol"), 22, QColor(0x34, 0xc7, 0x59)).toImage();
    for (const char* name : kSymbols) {
        const QString symbol = QString::fromLatin1(name);
        if (Symbols::drawing(symbol).isEmpty()) {
            if (!theme) continue;
            ASSERT_FALSE(Symbols::themeName(symbol).isEmpty()) << name;
            EXPECT_TRUE(QIcon::hasThemeIcon(Symbols::themeName(symbol))) << name;
        } else {
            // Drawn here: the theme's nearest name pictures something else.
            EXPECT_TRUE(Symbols::themeName(symbol).isEmpty()) << name;
        }
        const QImage drawn = Symbols::pixmap(symbol, 22, QColor(0x34, 0xc7, 0x59)).toImage();
        ASSERT_GT(inked(drawn), 10) << name;
        EXPECT_NE(drawn.convertToFormat(fallback.format()), fallback) << name << " shows the fallback";
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (qAlpha(drawn.pixel(x, y)) == 255) {
                    EXPECT_EQ(QColor(drawn.pixel(x, y)).green(), 0xc7) << name;
                }
            }
        }
    }
}

// The archive and packing symbols are ours: even with the theme at hand, the
// icon is the bundled drawing rather than the theme's disk or grid.
TEST(Symbols, TheArchiveAndPackingSymbolsAreOurOwnDrawings) {
    Symbols::ensureResources();
    for (const char* name : {"doc.zipper", "shippingbox"}) {
        const QString symbol = QString::fromLatin1(name);
        ASSERT_FALSE(Symbols::drawing(symbol).isEmpty()) << name;
        const QImage ours = QIcon(Symbols::drawing(symbol)).pixmap(22, 22).toImage();
        EXPECT_EQ(Symbols::icon(symbol).pixmap(22, 22).toImage().convertToFormat(ours.format()), ours) << name;
    }
    EXPECT_TRUE(Symbols::drawing(QStringLiteral("fallback")).isEmpty());
    EXPECT_TRUE(Symbols::drawing(QStringLiteral("no.such.symbol")).isEmpty());
}

TEST(Symbols, AnUnknownSymbolStillDrawsTheBundledFallback) {
    EXPECT_TRUE(Symbols::themeName(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_GT(inked(Symbols::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::black).toImage()), 10);
}

TEST(Mark, StaysInsideItsBoxWithTheTiesOnTop) {
    const QRectF box = Mark::path().boundingRect();
    EXPECT_GE(box.left(), 2 - 1e-9);
    EXPECT_LE(box.right(), 16 + 1e-9);
    // The two ties rise to y = 15.4 measured from the bottom: 2.6 from the top.
    EXPECT_NEAR(box.top(), 18 - 15.4, 1e-9);
    EXPECT_NEAR(box.bottom(), 18 - 2.2, 1e-9);
    const QImage drawn = Mark::pixmap(36, Qt::black, 2.0).toImage();
    EXPECT_EQ(drawn.size(), QSize(72, 72));
    EXPECT_GT(inked(drawn), 200);
    // The bag's bottom edge is ink; the middle of the bag is not.
    EXPECT_GT(qAlpha(drawn.pixel(36, int(72 * (18 - 2.2) / 18))), 0);
    EXPECT_EQ(qAlpha(drawn.pixel(36, int(72 * (18 - 5.5) / 18))), 0);
}

TEST(Mark, TheInstalledIconsAreBundledAndDraw) {
    Symbols::ensureResources();
    for (const char* file : {":/icons/com.qmor.Poclet.svg", ":/icons/com.qmor.Poclet-symbolic.svg"}) {
        const QIcon icon{QString::fromLatin1(file)};
        EXPECT_GT(inked(icon.pixmap(64, 64).toImage()), 100) << file;
    }
}
