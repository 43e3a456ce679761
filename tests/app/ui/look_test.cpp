// The finish over Fusion, judged on the pixels a person sees: the room
// between a button's frame and its text, the fill of a stressed button
// under its white text, and the size of the password dots in a CJK font.
#include "ui/Controls.hpp"
#include "ui/Look.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <cmath>

namespace {

void installOverFusion() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    Look::install();
}

QImage shown(QWidget& widget) {
    widget.resize(widget.sizeHint());
    widget.show();
    QApplication::processEvents();
    return widget.grab().toImage();
}

// The first and last columns, between the frame's rows, that hold ink of
// the text colour (dark on the light standard palette).
std::pair<int, int> textColumns(const QImage& image) {
    int first = image.width(), last = -1;
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 3; x < image.width() - 3; ++x)
            if (qGray(image.pixel(x, y)) < 90) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST(Look, ButtonsKeepRoomAroundTheirTextAndStressedOnesStayLegible) {
    installOverFusion();

    QPushButton plain(QStringLiteral("파일 붙여넣기  Ctrl+V"));
    const QImage drawn = shown(plain);
    const auto [first, last] = textColumns(drawn);
    ASSERT_LT(first, last);
    EXPECT_GE(first, 8) << "text against the left edge";
    EXPECT_GE(drawn.width() - 1 - last, 8) << "text against the right edge";

    QPushButton stressed(QStringLiteral("압축"));
    makeProminent(&stressed);
    const QImage fill = shown(stressed);
    // The accent itself (a little lighter under the pointer), not Fusion's
    // paled and greyed version of it.
    const QColor accent = stressed.palette().color(QPalette::Active, QPalette::Highlight);
    const QColor inside = fill.pixelColor(4, fill.height() / 2);
    EXPECT_LE(std::abs(inside.red() - accent.red()) + std::abs(inside.green() - accent.green()) +
                  std::abs(inside.blue() - accent.blue()),
              40)
        << qPrintable(inside.name()) << " for " << qPrintable(accent.name());
    EXPECT_GE(contrast(inside, stressed.palette().color(QPalette::Active, QPalette::ButtonText)), 3.0);

    // Disabled, it greys like any button rather than keeping the accent.
    stressed.setEnabled(false);
    const QColor greyed = stressed.grab().toImage().pixelColor(4, fill.height() / 2);
    EXPECT_LT(std::abs(greyed.red() - greyed.blue()), 12) << qPrintable(greyed.name());
}

TEST(Look, PasswordDotsStayWellInsideTheFieldInACjkFont) {
    const QString cjk = QStringLiteral("Noto Sans CJK KR");
    if (!QFontDatabase::families().contains(cjk)) GTEST_SKIP() << "no " << qPrintable(cjk);
    installOverFusion();
    QLineEdit field;
    field.setFont(QFont(cjk, 10));
    field.setEchoMode(QLineEdit::Password);
    field.setText(QStringLiteral("secret"));
    field.setFocusPolicy(Qt::NoFocus);  // no text cursor among the dots
    const QImage image = shown(field);
    int top = image.height(), bottom = -1;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 3; x < image.width() - 3; ++x)
            if (qGray(image.pixel(x, y)) < 90) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_LE(top, bottom) << "no dots drawn";
    EXPECT_LE(bottom - top + 1, QFontMetrics(field.font()).height() / 2) << "dots as tall as the text line";
}
