// A text of one or a few lines that, when it does not fit, gives up its
// middle for "…": paths and lists of names keep their beginning and their end,
// which is where a person tells them apart. With no limit on its lines it
// never cuts and wraps over as many lines as the text needs. It wraps at word
// boundaries, or anywhere inside a word too long for a line (a long name
// without spaces), and takes its height from its laid-out lines, so the
// fallback fonts of mixed-script text are counted. It reports the height its
// width needs, so layouts size it like any label.
#pragma once

#include <QString>
#include <QWidget>

class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    // At most `maxLines` lines, cut in the middle beyond them; 0: no limit.
    explicit ElidedLabel(int maxLines = 1, QWidget* parent = nullptr);

    void setText(const QString& text);
    // The whole text.
    const QString& text() const { return text_; }
    // What the label shows at its current width.
    QString shownText() const;
    // The whole text as tool tip whenever the label has to cut it.
    void setToolTipWhenCut(bool on);
    // The height of the text's lines laid out at `width` (one line of the
    // whole text for a one-line label), every font they use counted.
    int linesHeight(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ != 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // How many lines `text` takes at `width`, and how tall they are.
    struct Lines {
        int count = 0;
        int height = 0;
    };
    Lines lay(const QString& text, int width) const;
    // The longest text with its middle cut that fits in maxLines_ at `width`.
    QString fitted(int width) const;
    void refit();

    QString text_;
    QString shown_;
    int maxLines_;
    bool toolTipWhenCut_ = false;
    // The last height linesHeight() worked out, and for which width.
    static constexpr int kNone = -2;
    mutable int heightWidth_ = kNone;
    mutable int height_ = 0;
};
