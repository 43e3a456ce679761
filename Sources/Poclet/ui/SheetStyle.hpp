// The sheets' shared pieces: wrapped text and the title in the views' text
// roles (Roles.hpp), the sheet's buttons, and the dialog frame that is as
// wide as the design says and exactly as tall as what it shows. Fonts,
// colours, the divider and the link button are the main view's own
// (Roles.hpp, Controls.hpp).
#pragma once

#include "ui/Roles.hpp"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace SheetStyle {

// A label that wraps onto as many lines as it needs.
QLabel* wrapped(const QString& text, Roles::Text style, bool secondary, QWidget* parent);
// The title: the symbol and the text in the title 2 style, bold.
QWidget* title(const QString& symbol, const QString& text, QWidget* parent);
// A link-styled button that Return does not press.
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
