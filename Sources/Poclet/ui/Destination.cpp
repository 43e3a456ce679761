// The panel is a QFileDialog object rather than the static helper, so it can
// be given its accept text and, in tests, be found and answered like any
// modal window.
#include "ui/Destination.hpp"

#include "ui/ElidedLabel.hpp"
#include "ui/SheetStyle.hpp"
#include "ui/Symbols.hpp"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

Destination::Destination(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto* icon = new QLabel(this);
    const int side = QFontMetrics(font()).height();
    icon->setPixmap(Symbols::pixmap(QStringLiteral("folder"), side, Roles::secondary(palette()), devicePixelRatioF()));
    path_ = new ElidedLabel(1, this);
    path_->setObjectName(QStringLiteral("destinationPath"));
    path_->setToolTipWhenCut(true);
    reset_ = SheetStyle::linkButton(QStringLiteral("기본 위치"), this);
    reset_->setObjectName(QStringLiteral("defaultLocation"));
    auto* choose = SheetStyle::button(QStringLiteral("폴더 선택…"), this);
    choose->setObjectName(QStringLiteral("chooseFolder"));

    row->addWidget(icon);
    // The stretch gives the path all spare width. The buttons keep their size, and a long path is
    // elided.
    row->addWidget(path_, 1);
    row->addWidget(reset_);
    row->addWidget(choose);

    connect(reset_, &QPushButton::clicked, this, [this] { setFolder(std::nullopt); });
    connect(choose, &QPushButton::clicked, this, &Destination::choose);
    // The folder is already unset here, so this call emits no signal. It is needed to fill in the
    // path text and hide the reset button.
    setFolder(std::nullopt);
}

void Destination::setFolder(const std::optional<QString>& folder) {
    // The comparison has to come before the assignment. The signal goes out last, so a slot that
    // reads folder() gets the new choice and the row already shows it.
    const bool changed = folder != folder_;
    folder_ = folder;
    path_->setText(folder_ ? *folder_ : QStringLiteral("원본과 같은 폴더"));
    reset_->setVisible(folder_.has_value());
    if (changed) emit folderChanged();
}

void Destination::choose() {
    QFileDialog panel(window(), QStringLiteral("폴더 선택"));
    panel.setObjectName(QStringLiteral("folderPanel"));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("선택"));
    // The panel opens at the current choice; with none, QFileDialog picks its own starting
    // directory.
    if (folder_) panel.setDirectory(*folder_);
    if (panel.exec() != QDialog::Accepted) return;
    const QList<QUrl> urls = panel.selectedUrls();
    // A selection that is empty or not a local file clears the choice, just as the reset button
    // does, while a cancelled panel has already returned above and leaves the choice unchanged.
    setFolder(urls.isEmpty() || !urls.first().isLocalFile() ? std::nullopt
                                                            : std::optional<QString>(urls.first().toLocalFile()));
}
