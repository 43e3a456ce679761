// The sheets' shared look: the text styles the design names (title 2,
// headline, callout) scaled from the desktop's own font, the secondary and
// orange colours, the divider, the link-styled button, and the dialog frame
// that is as wide as the design says and exactly as tall as what it shows.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QPalette;
class QPushButton;
class QWidget;

namespace SheetStyle {

enum class Text { title2, headline, body, callout };

QFont font(Text style, const QFont& base);
// Text of lesser weight: the window text, partly see-through.
QColor secondary(const QPalette& palette);
// Warnings that are not errors (a mismatch, a failed listing).
QColor orange();

// Gives the widget the style's font and, when asked, the secondary colour.
void style(QWidget* widget, Text text, bool secondary = false);
// A label that wraps onto as many lines as it needs.
QLabel* wrapped(const QString& text, Text style, bool secondary, QWidget* parent);
// The title: the symbol and the text in the title 2 style, bold.
QWidget* title(const QString& symbol, const QString& text, QWidget* parent);
// A horizontal rule.
QFrame* divider(QWidget* parent);
// A flat button drawn as a link.
QPushButton* linkButton(const QString& text, QWidget* parent);
// The sheet's default button, which Return presses: drawn in the accent
// colour while it can be pressed.
QPushButton* defaultButton(const QString& text, QWidget* parent);
// A button that Return does not press (only the sheet's default button is
// pressed by Return, whichever widget has the focus).
QPushButton* button(const QString& text, QWidget* parent);

// A sheet over a window: window-modal, a fixed width, its height always the
// one its content needs at that width.
class Sheet : public QDialog {
public:
    Sheet(QWidget* window, int width);

protected:
    bool event(QEvent* event) override;

private:
    void fit();

    int width_;
};

}  // namespace SheetStyle
