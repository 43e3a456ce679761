// The sheet's state is the listing's: loading until the first outcome, then
// the list, the password prompt (which goes back to loading with the typed
// password) or a failure that stays. The listing runs in an
// ArchiveListing::Task, which the sheet stops when it closes, so an outcome
// that arrives later shows nowhere. The password the listing opened with is
// the one the unpack gets; it is kept only while the sheet is open.
#include "ui/ArchivePreview.hpp"

#include "model/FileUrl.hpp"
#include "model/MemberSearch.hpp"
#include "model/Works.hpp"
#include "ui/Controls.hpp"
#include "ui/Destination.hpp"
#include "ui/ElidedLabel.hpp"
#include "ui/MemberList.hpp"
#include "ui/Spinner.hpp"
#include "ui/Symbols.hpp"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Also enters the width sum for the failure text in refresh(), so the sheet's width and that sum
// change together.
constexpr int kWidth = 590;
constexpr int kPadding = 20;
constexpr int kSpacing = 12;
constexpr int kListHeight = 260;
constexpr int kGap = 8;  // between the items of a row

// Gives a body a vertical layout without margins: the sheet's own layout already keeps kPadding
// around every body, and a second margin would set the body's content in from the header and the
// buttons.
QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// Builds all four bodies at once in one column; refresh() then shows the one that body() names, so
// switching state never creates or deletes widgets. Nothing is read here: the listing starts with
// the first showEvent().
ArchivePreview::ArchivePreview(const QUrl& url, Works& works, QWidget* window)
    : Sheet(window, kWidth), url_(url), works_(works), turkic_(MemberSearch::turkic()) {
    const QString name = FileUrl::name(url_);
    setWindowTitle(name);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    // 1. The archive's symbol and name, and how many entries it holds.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = new ElidedLabel(1, this);
    title->setObjectName(QStringLiteral("archiveName"));
    Roles::style(title, Roles::Text::title2);
    title->setText(name);
    title->setToolTipWhenCut(true);
    auto* icon = new QLabel(this);
    // The symbol is as high as one line of the title, so it is measured only after the title has
    // been given its style.
    const int side = QFontMetrics(title->font()).height();
    icon->setPixmap(Symbols::pixmap(QStringLiteral("doc.zipper"), side, palette().color(QPalette::WindowText),
                                    devicePixelRatioF()));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("count"));
    Roles::style(count_, Roles::Text::body, true);
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(count_);
    stack->addLayout(header);

    // 2.1 The password prompt.
    passwordBody_ = new QWidget(this);
    QVBoxLayout* promptLayout = column(passwordBody_, 8);
    prompt_ = new QLabel(passwordBody_);
    prompt_->setObjectName(QStringLiteral("prompt"));
    auto* promptRow = new QHBoxLayout;
    promptRow->setSpacing(8);
    password_ = new QLineEdit(passwordBody_);
    password_->setObjectName(QStringLiteral("password"));
    password_->setPlaceholderText(QStringLiteral("압축 파일 암호"));
    password_->setEchoMode(QLineEdit::Password);
    open_ = SheetStyle::defaultButton(QStringLiteral("목록 열기"), passwordBody_);
    open_->setObjectName(QStringLiteral("openList"));
    promptRow->addWidget(password_, 1);
    promptRow->addWidget(open_);
    promptLayout->addWidget(prompt_);
    promptLayout->addLayout(promptRow);
    // Clearing the field in load() and done() comes through here as well, so the button goes off
    // again without a separate call.
    connect(password_, &QLineEdit::textChanged, this, [this] { open_->setEnabled(!password_->text().isEmpty()); });
    // needsPassword_ has to be false before load(), which ends in refresh(): left true, body()
    // would keep the prompt up while the new listing runs. The field is not cleared here because
    // load() still reads the password from it.
    connect(open_, &QPushButton::clicked, this, [this] {
        if (password_->text().isEmpty()) return;
        needsPassword_ = false;
        ++retry_;
        load();
    });
    stack->addWidget(passwordBody_);

    // 2.2 The failure, in words.
    failureBody_ = new QWidget(this);
    failureBody_->setMinimumHeight(100);
    auto* failureRow = new QHBoxLayout(failureBody_);
    failureRow->setContentsMargins(0, 0, 0, 0);
    failureRow->setSpacing(kGap);
    warning_ = new QLabel(failureBody_);
    warning_->setObjectName(QStringLiteral("warning"));
    warning_->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle"), QFontMetrics(font()).height() + 2,
                                       Roles::orange(palette()), devicePixelRatioF()));
    // Wraps inside a word too: the text can hold a long name without spaces.
    failureText_ = new ElidedLabel(0, failureBody_);
    failureText_->setObjectName(QStringLiteral("failure"));
    // Maximum keeps the label from growing past its size hint, so the stretches on both sides
    // centre the symbol and the text as one group. Height-for-width lets the row grow taller when
    // the text wraps.
    QSizePolicy failurePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    failurePolicy.setHeightForWidth(true);
    failureText_->setSizePolicy(failurePolicy);
    Roles::setTextColor(failureText_, Roles::orange(palette()));
    failureRow->addStretch(1);
    failureRow->addWidget(warning_, 0, Qt::AlignVCenter);
    failureRow->addWidget(failureText_, 0, Qt::AlignVCenter);
    failureRow->addStretch(1);
    stack->addWidget(failureBody_);

    // 2.3 The list with its search, its selection and the destination.
    listBody_ = new QWidget(this);
    QVBoxLayout* listLayout = column(listBody_, kSpacing);
    query_ = new QLineEdit(listBody_);
    query_->setObjectName(QStringLiteral("query"));
    query_->setPlaceholderText(QStringLiteral("파일 이름이나 경로 검색"));
    query_->setClearButtonEnabled(true);
    list_ = new QListView(listBody_);
    list_->setObjectName(QStringLiteral("members"));
    list_->setFixedHeight(kListHeight);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view measures one row and uses that size for the others, which keeps long archives quick
    // to lay out; it holds only while the delegate gives every row the same height.
    list_->setUniformItemSizes(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    model_ = new preview::MemberList(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new preview::MemberRow(list_));
    nothing_ = new QLabel(QStringLiteral("해당하는 항목이 없습니다."), list_->viewport());
    nothing_->setObjectName(QStringLiteral("nothingFound"));
    // The label lies over the list's viewport, so without this it would take the clicks and wheel
    // turns meant for the list.
    nothing_->setAttribute(Qt::WA_TransparentForMouseEvents);
    Roles::style(nothing_, Roles::Text::body, true);
    auto* over = new QVBoxLayout(list_->viewport());
    over->addWidget(nothing_, 0, Qt::AlignCenter);
    auto* selectRow = new QHBoxLayout;
    selectRow->setSpacing(8);
    selectRow->addWidget(SheetStyle::wrapped(QStringLiteral("폴더를 고르면 안의 파일도 함께 풉니다."),
                                             Roles::Text::callout, true, listBody_),
                         1);
    selectShown_ = SheetStyle::button(QStringLiteral("표시된 항목 선택"), listBody_);
    selectShown_->setObjectName(QStringLiteral("selectShown"));
    selectRow->addWidget(selectShown_);
    destination_ = new Destination(listBody_);
    destination_->setObjectName(QStringLiteral("destination"));
    listLayout->addWidget(query_);
    listLayout->addWidget(list_);
    listLayout->addLayout(selectRow);
    listLayout->addWidget(destination_);
    connect(query_, &QLineEdit::textChanged, this, &ArchivePreview::search);
    connect(selectShown_, &QPushButton::clicked, list_, &QListView::selectAll);
    // setModel() gives the view a new selection model, so this connection has to come after it;
    // made earlier, it would listen to an object the view no longer uses.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ArchivePreview::refresh);
    stack->addWidget(listBody_);

    // 2.4 Still loading.
    loadingBody_ = new QWidget(this);
    loadingBody_->setMinimumHeight(110);
    QVBoxLayout* loadingLayout = column(loadingBody_, 8);
    auto* reading = new QLabel(QStringLiteral("목록을 읽는 중…"), loadingBody_);
    Roles::style(reading, Roles::Text::body, true);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new Spinner(loadingBody_), 0, Qt::AlignHCenter);
    loadingLayout->addWidget(reading, 0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    stack->addWidget(loadingBody_);

    // 3, 4. The divider and the buttons.
    stack->addWidget(new Divider(this));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton* close = SheetStyle::button(QStringLiteral("닫기"), this);
    close->setObjectName(QStringLiteral("close"));
    unpackAll_ = SheetStyle::button(QStringLiteral("모두 풀기"), this);
    unpackAll_->setObjectName(QStringLiteral("unpackAll"));
    unpackChosen_ = SheetStyle::defaultButton(QStringLiteral("선택 풀기"), this);
    unpackChosen_->setObjectName(QStringLiteral("unpackChosen"));
    buttons->addWidget(close);
    buttons->addStretch(1);
    buttons->addWidget(unpackAll_);
    buttons->addWidget(unpackChosen_);
    stack->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(unpackAll_, &QPushButton::clicked, this, [this] { unpack(false); });
    connect(unpackChosen_, &QPushButton::clicked, this, [this] { unpack(true); });

    // Puts the widgets in step with the starting state before the sheet is first shown; until then
    // all four bodies would count as visible.
    refresh();
}

// Covers a sheet destroyed without passing through done(): the task's callback captures this, so
// it must not run afterwards.
ArchivePreview::~ArchivePreview() { task_.stop(); }

// The state is derived from the members rather than stored, and the first match wins. A waiting
// password prompt therefore hides everything else, and loading is what remains when there is no
// prompt, no failure and no member.
ArchivePreview::Body ArchivePreview::body() const {
    if (needsPassword_) return Body::password;
    if (failure_) return Body::failure;
    if (!members_.empty()) return Body::list;
    return Body::loading;
}

// QDialog's accept() and reject() both end here, so each way of closing stops the listing and
// drops the password, typed or accepted. Whatever still needs unlocked_ has to copy it before
// closing, as unpack() does.
void ArchivePreview::done(int result) {
    task_.stop();
    password_->clear();
    unlocked_.reset();
    Sheet::done(result);
}

// A widget can get more than one show event, for example after being hidden and shown again;
// started_ keeps a later one from starting the listing anew.
void ArchivePreview::showEvent(QShowEvent* event) {
    Sheet::showEvent(event);
    if (started_) return;
    started_ = true;
    load();
}

// Serves both the first listing, where the field is empty and no password goes along, and each
// retry from the prompt.
void ArchivePreview::load() {
    std::optional<QString> password;
    // An empty field becomes no password at all, not an empty one.
    if (!password_->text().isEmpty()) password = password_->text();
    password_->clear();
    const std::string path = FileUrl::path(url_).value_or(url_.toLocalFile().toStdString());
    std::optional<std::string> bytes;
    if (password) bytes = password->toUtf8().toStdString();
    // The lambda holds its own copy of the password, since the field is already empty when the
    // outcome arrives; loaded() needs it to know which password opened the listing.
    task_.start(path, std::move(bytes), [this, password](ArchiveListing::Outcome outcome) {
        loaded(std::move(outcome), password);
    });
    refresh();
}

void ArchivePreview::loaded(ArchiveListing::Outcome outcome, const std::optional<QString>& password) {
    switch (outcome.kind) {
    case ArchiveListing::Outcome::Kind::listed:
        members_ = std::move(outcome.members);
        keys_ = std::move(outcome.keys);
        // Stored only on success, so a refused password never reaches an unpack. An archive that
        // listed without one leaves this empty.
        unlocked_ = password;
        model_->show(members_, MemberSearch::matching(keys_, query_->text(), turkic_));
        break;
    case ArchiveListing::Outcome::Kind::needsPassword: needsPassword_ = true; break;
    case ArchiveListing::Outcome::Kind::failed: failure_ = outcome.failure; break;
    }
    // The body is switched before the focus is set, so the focus goes to a field that is already
    // on show.
    refresh();
    if (body() == Body::password) password_->setFocus(Qt::OtherFocusReason);
    if (body() == Body::list) query_->setFocus(Qt::OtherFocusReason);
}

void ArchivePreview::search(const QString& query) {
    // A new search empties the selection, so it never covers hidden rows.
    list_->clearSelection();
    // Filters from the full members_ and keys_ each time, so shortening the query brings rows
    // back.
    model_->show(members_, MemberSearch::matching(keys_, query, turkic_));
    refresh();
}

// Sets every state-dependent widget from the members alone, so it can be called after any change
// and as often as needed; a selection change calls it too.
void ArchivePreview::refresh() {
    const Body shown = body();
    passwordBody_->setVisible(shown == Body::password);
    failureBody_->setVisible(shown == Body::failure);
    listBody_->setVisible(shown == Body::list);
    loadingBody_->setVisible(shown == Body::loading);

    // Counts the whole archive, not the rows a search leaves.
    count_->setText(QStringLiteral("항목 %1개").arg(members_.size()));
    // retry_ counts the passwords submitted, so a prompt that returns after the first one says
    // that it did not match.
    prompt_->setText(retry_ == 0 ? QStringLiteral("목록을 보려면 암호를 입력하십시오.")
                                 : QStringLiteral("암호가 맞지 않습니다. 다시 입력하십시오."));
    open_->setEnabled(!password_->text().isEmpty());
    if (failure_) {
        // One line when it fits beside the symbol, else wrapped over the full width.
        failureText_->setText(*failure_);
        // What the row leaves for the text: 590 - 2 * 20 - 8 = 542, less the symbol. With a symbol
        // 20 wide the room is 522: a text 600 wide is fixed at 522 and wraps, while one 300 wide
        // keeps its own width and stays centred.
        const int room = kWidth - 2 * kPadding - warning_->sizeHint().width() - kGap;
        const bool wraps = QFontMetrics(failureText_->font()).horizontalAdvance(*failure_) > room;
        failureText_->setMinimumWidth(wraps ? room : 0);
        failureText_->setMaximumWidth(wraps ? room : QWIDGETSIZE_MAX);
    }

    const bool empty = model_->rowCount() == 0;
    nothing_->setVisible(shown == Body::list && empty);
    selectShown_->setEnabled(!empty);

    qsizetype chosen = 0;
    // Adds up the rows of each selected range without making an index for each row: rows 2 to 4
    // and row 7 give 3 + 1 = 4. Selecting everything is a single range however long the list is.
    for (const QItemSelectionRange& range : list_->selectionModel()->selection()) chosen += range.height();
    unpackAll_->setVisible(!members_.empty());
    unpackChosen_->setVisible(!members_.empty());
    unpackChosen_->setText(chosen == 0 ? QStringLiteral("선택 풀기") : QStringLiteral("선택 %1개 풀기").arg(chosen));
    unpackChosen_->setEnabled(chosen > 0);

    // Return presses the button of the body shown.
    if (shown == Body::password) open_->setDefault(true);
    if (shown == Body::list) unpackChosen_->setDefault(true);
}

// With chosenOnly false, options.selection stays unset and the job covers the whole archive.
void ArchivePreview::unpack(bool chosenOnly) {
    Works::Options options;
    options.folder = destination_->folder();
    // Copied before accept(), because done() resets unlocked_.
    options.password = unlocked_;
    if (chosenOnly) {
        Unpacker::Selection selection;
        // Row numbers count the rows shown, which a search changes, so the model turns each into
        // its member instead of members_ being indexed directly.
        for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
            selection.insert(model_->member(index.row()));
        // Returns before accept(), so the sheet stays open when nothing is selected.
        if (selection.empty()) return;
        options.selection = std::move(selection);
    }
    // The sheet may be gone once it is closed, so the job is taken first.
    Works& works = works_;
    const QUrl url = url_;
    accept();
    // From accept() on, only locals are used; works refers to an object the sheet merely borrows,
    // which has to outlive it.
    works.start(Action::unpack, {url}, options);
}
