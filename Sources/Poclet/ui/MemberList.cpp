// The model hands out texts made on demand from the members, so showing a
// listing is one reset however long it is; the view asks only for the rows it
// draws (its rows are of one height). Symbols are drawn once per colour and
// kept.
#include "ui/MemberList.hpp"

#include "model/ByteCount.hpp"
#include "ui/Symbols.hpp"

#include <QApplication>
#include <QPainter>

namespace preview {

namespace {

constexpr int kPad = 6;     // left and right inside the row
constexpr int kGap = 8;     // between symbol, path and size
constexpr int kSymbol = 16;

// The length is passed explicitly, so the conversion doesn't depend on a terminating NUL.
QString u8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

MemberList::MemberList(QObject* parent) : QAbstractListModel(parent) {}

// Each entry of `visible` is a position in `members`, and member() looks it up unchecked, so every
// entry must be below members.size(). Both fields change between the begin and end calls, so views
// never pair the new rows with the old listing.
void MemberList::show(const std::vector<Unpacker::Member>& members, std::vector<std::size_t> visible) {
    beginResetModel();
    members_ = &members;
    visible_ = std::move(visible);
    endResetModel();
}

int MemberList::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children. Before the first show() the count is 0,
    // which also keeps data() from following the null members_.
    return parent.isValid() || !members_ ? 0 : int(visible_.size());
}

QString MemberList::symbol(const Unpacker::Member& member) {
    // Folder is tested first, so a locked folder still gets the folder symbol.
    if (member.isFolder) return QStringLiteral("folder.fill");
    if (member.locked) return QStringLiteral("lock.fill");
    return QStringLiteral("doc");
}

QVariant MemberList::data(const QModelIndex& index, int role) const {
    // This check must come before member(), which indexes without bounds checks.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Unpacker::Member& m = member(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return u8(m.path);
    case SizeRole: return m.isFolder ? QString() : ByteCount::file(m.size);
    case SymbolRole: return symbol(m);
    default: return {};
    }
}

MemberRow::MemberRow(QObject* parent) : QStyledItemDelegate(parent) {}

QPixmap MemberRow::symbol(const QString& name, const QColor& color, qreal ratio) const {
    // HexArgb keeps the alpha in the key, since the tint is translucent; the ratio is there so
    // screens of different density don't share a pixmap.
    const QString key = name + QLatin1Char(' ') + color.name(QColor::HexArgb) + QLatin1Char(' ') + QString::number(ratio);
    auto it = symbols_.find(key);
    if (it == symbols_.end()) it = symbols_.insert(key, Symbols::pixmap(name, kSymbol, color, ratio));
    return *it;
}

QSize MemberRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The taller of text and symbol plus 8: a 15-pixel font gives max(15, 16) + 8 = 24.
    return {0, std::max(option.fontMetrics.height(), kSymbol) + 8};
}

void MemberRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    // Text and icon are emptied because the style supplies just the row's panel here; the contents
    // are painted by hand below.
    panel.text.clear();
    panel.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    QColor primary = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // Derived from primary, so the symbol and size follow the highlight colour on a selected row.
    QColor secondary = primary;
    secondary.setAlphaF(0.62);

    const QRect row = option.rect.adjusted(kPad, 0, -kPad, 0);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap mark = symbol(index.data(MemberList::SymbolRole).toString(), secondary, ratio);
    painter->drawPixmap(QPoint(row.left(), row.top() + (row.height() - kSymbol) / 2), mark);

    const QFontMetrics metrics(option.font);
    // Centres the font's height in the row, then goes down by the ascent: height 14 and ascent 11
    // in a 24-pixel row give 5 + 11 = 16 below the top.
    const qreal baseline = row.top() + (row.height() - metrics.height()) / 2.0 + metrics.ascent();
    const QString size = index.data(MemberList::SizeRole).toString();
    int right = row.right();
    if (!size.isEmpty()) {
        painter->setPen(secondary);
        // QRect::right() is left + width - 1, so the + 1 gives the true edge.
        drawTabular(*painter, option.font, row.right() + 1, baseline, size);
        // Rounded up so the path can't touch the size: a width of 41.3 takes 42 + 8 = 50 pixels.
        // Without a size the path keeps the full width.
        right -= int(std::ceil(tabularWidth(option.font, size))) + kGap;
    }
    const int left = row.left() + kSymbol + kGap;
    const QString path = metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, right - left);
    painter->setFont(option.font);
    painter->setPen(primary);
    painter->drawText(QPointF(left, baseline), path);
}

namespace {

qreal digitCell(const QFontMetricsF& metrics) {
    qreal widest = 0;
    for (char d = '0'; d <= '9'; ++d) widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(d)));
    return widest;
}

// The text in runs of digits and of everything else, with each run's width.
template <typename Visit>
void runs(const QFontMetricsF& metrics, const QString& text, Visit visit) {
    const qreal cell = digitCell(metrics);
    qsizetype at = 0;
    while (at < text.size()) {
        // "12.5 MB" splits into "12", ".", "5" and " MB". The character at `at` always matches its
        // own class, so each pass advances by at least one.
        const bool digits = text[at].isDigit();
        qsizetype end = at;
        while (end < text.size() && text[end].isDigit() == digits) ++end;
        const QString run = text.mid(at, end - at);
        visit(run, digits, digits ? cell * qreal(run.size()) : metrics.horizontalAdvance(run), cell);
        at = end;
    }
}

}  // namespace

qreal tabularWidth(const QFont& font, const QString& text) {
    qreal width = 0;
    // Measures through the same runs() that drawTabular() draws with, so the two agree on where
    // the text starts.
    runs(QFontMetricsF(font), text, [&](const QString&, bool, qreal w, qreal) { width += w; });
    return width;
}

void drawTabular(QPainter& painter, const QFont& font, qreal right, qreal y, const QString& text) {
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    qreal x = right - tabularWidth(font, text);
    runs(metrics, text, [&](const QString& run, bool digits, qreal width, qreal cell) {
        if (!digits) {
            painter.drawText(QPointF(x, y), run);
        } else {
            for (qsizetype i = 0; i < run.size(); ++i) {
                const qreal advance = metrics.horizontalAdvance(run[i]);
                // Centres the digit in its cell: with a cell of 8 and an advance of 5, it starts
                // 1.5 in.
                painter.drawText(QPointF(x + cell * qreal(i) + (cell - advance) / 2, y), QString(run[i]));
            }
        }
        // Advances by the run's cell-based width, not the glyphs' own advances, so the last run
        // ends at `right`.
        x += width;
    });
}

}  // namespace preview
