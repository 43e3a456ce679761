// A text of one or a few lines that, when it does not fit, gives up its
// middle for "…": paths and lists of names keep their beginning and their end,
// which is where a person tells them apart. Wraps at word boundaries (or
// anywhere inside a word too long for a line) and reports the height its
// width needs, so the sheets' layouts size it like any label.
#pragma once

#include <QString>
#include <QWidget>

class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(int maxLines = 1, QWidget* parent = nullptr);

    void setText(const QString& text);
    // The whole text.
    const QString& text() const { return text_; }
    // What the label shows at its current width.
    QString shownText() const;
    // The whole text as tool tip whenever the label has to cut it.
    void setToolTipWhenCut(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The lines of `text` wrapped to `width`.
    int lines(const QString& text, int width) const;
    // The longest text with its middle cut that fits in maxLines_ at `width`.
    QString fitted(int width) const;
    void refit();

    QString text_;
    QString shown_;
    int maxLines_;
    bool toolTipWhenCut_ = false;
};
