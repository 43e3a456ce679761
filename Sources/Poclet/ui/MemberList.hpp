// The preview's list: a model over the members the search lets through and
// a delegate that draws one member per row (its symbol, its path cut in the
// middle, its size with digits of one width). A model and a painted row,
// rather than one widget per member, so a listing of tens of thousands of
// entries costs only the rows on screen.
#pragma once

#include "PocletCore/Unpacker.hpp"

#include <QAbstractListModel>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <cstddef>
#include <vector>

namespace preview {

class MemberList : public QAbstractListModel {
    Q_OBJECT

public:
    // The roles beyond Qt's: the size text (empty for a folder) and the
    // symbol's name.
    enum Role { SizeRole = Qt::UserRole + 1, SymbolRole };

    explicit MemberList(QObject* parent = nullptr);

    // The listing (kept by reference: the owner keeps it alive and unchanged
    // while the list shows it) and the positions in it that show.
    void show(const std::vector<Unpacker::Member>& members, std::vector<std::size_t> visible);
    const Unpacker::Member& member(int row) const { return (*members_)[visible_[std::size_t(row)]]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // "folder.fill", "lock.fill" or "doc".
    static QString symbol(const Unpacker::Member& member);

private:
    const std::vector<Unpacker::Member>* members_ = nullptr;
    std::vector<std::size_t> visible_;
};

class MemberRow : public QStyledItemDelegate {
public:
    explicit MemberRow(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPixmap symbol(const QString& name, const QColor& color, qreal ratio) const;

    mutable QHash<QString, QPixmap> symbols_;
};

// Draws `text` right-aligned to `right` on the baseline `y`, each digit in a
// cell as wide as the widest digit, so sizes line up like a column.
void drawTabular(QPainter& painter, const QFont& font, qreal right, qreal y, const QString& text);
qreal tabularWidth(const QFont& font, const QString& text);

}  // namespace preview
