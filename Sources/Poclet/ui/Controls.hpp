// The small controls the main view is made of and Qt Widgets lacks: a label
// that elides in the middle, a switch, a divider, a rounded panel, a link
// button, a slim progress bar, and one rule for drops of files that every
// drop target of the window shares.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include <functional>
#include <optional>

class QMimeData;
class QTimer;

// A label that wraps over as many lines as it needs and can be selected by
// nobody; its height follows its width.
QLabel* wrappingLabel(const QString& text, QWidget* parent = nullptr);

// Draws a push button in the accent colour, the one a view or sheet
// stresses (the quick pack, a sheet's default button).
void makeProminent(QPushButton* button);

// An on/off switch: a pill in the accent colour with a round knob.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
};

// A thin line in the palette's separator colour.
class Divider : public QFrame {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A rounded rectangle filled with the secondary colour at a low opacity,
// the background of the work list and the settings.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A button drawn as a link: accent text, no frame, a pointing hand.
class LinkButton : public QPushButton {
    Q_OBJECT
public:
    explicit LinkButton(const QString& text, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
};

// A slim progress bar in the accent colour. With maximum 0 it is
// indeterminate: a segment runs across it while it is shown.
class SlimProgress : public QProgressBar {
    Q_OBJECT
public:
    explicit SlimProgress(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The running segment's position, 0 to 1 (for indeterminate bars).
    double phase() const { return phase_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void tick();
    QTimer* timer_;
    double phase_ = 0;
};

namespace Drops {

// The dropped file URLs: present only when the data holds URLs, at least
// one, and every one of them is a file URL. Anything else is refused whole.
std::optional<QList<QUrl>> files(const QMimeData* data);

// Makes `target` a drop target: a drag whose URLs `accepts` approves is
// taken (and `hover` told while it is over the target), and a drop hands
// them to `deliver`. Anything else is refused and starts nothing.
struct Target {
    std::function<bool(const QList<QUrl>&)> accepts;
    std::function<void(const QList<QUrl>&)> deliver;
    std::function<void(bool)> hover;
};
void install(QWidget* target, Target handlers);

// The rule of most targets: any non-empty list of file URLs.
bool anyFiles(const QList<QUrl>& urls);

}  // namespace Drops
