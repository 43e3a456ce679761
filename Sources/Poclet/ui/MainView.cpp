// Built once and then kept up to date from the model's changed signals; the
// work list follows the queue row by row (WorkList).
// Sizes and spacings are the design's points taken as Qt's device-independent
// pixels; fonts and colours come by role from Roles.
#include "ui/MainView.hpp"

#include "model/AppInfo.hpp"
#include "platform/Reveal.hpp"
#include "ui/Controls.hpp"
#include "ui/DropZone.hpp"
#include "ui/Panels.hpp"
#include "ui/Roles.hpp"
#include "ui/Sheets.hpp"
#include "ui/Symbols.hpp"
#include "ui/WorkList.hpp"
#include "ui/WorkRow.hpp"

#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#ifndef POCLET_FINDER_MODULE
// The constructor passes this to QStringLiteral, so it must be a string literal. A definition
// given by the build takes precedence.
#define POCLET_FINDER_MODULE ""
#endif

namespace {

// A button title with the menu's key combination, as Qt writes it here.
QString withKey(const QString& title, const QKeySequence& key) {
    // This only writes the keys into the title and binds nothing. A key changed in a title must
    // also be changed wherever its shortcut is set up.
    return title + QStringLiteral("  ") + key.toString(QKeySequence::NativeText);
}

// A vertical stack filling `box` edge to edge.
QVBoxLayout* stackIn(QWidget* box, int spacing) {
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* label(const QString& text, Roles::Text role, bool secondary, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // QLabel's default format guesses, and would render a text that looks like HTML as rich text.
    l->setTextFormat(Qt::PlainText);
    Roles::style(l, role, secondary);
    return l;
}

QLabel* wrapping(const QString& text, Roles::Text role, bool secondary, QWidget* parent) {
    QLabel* l = wrappingLabel(text, parent);
    Roles::style(l, role, secondary);
    return l;
}

// A title in the headline font over a rounded panel that holds `content`
// with 14 points on either side.
QWidget* section(const QString& title, QWidget* content, QWidget* parent) {
    auto* box = new QWidget(parent);
    QVBoxLayout* layout = stackIn(box, 6);
    layout->addWidget(label(title, Roles::Text::headline, false, box));
    auto* panel = new Panel(box);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(14, 0, 14, 0);
    inner->setSpacing(0);
    // The builders create `content` under the view itself. From here the panel is its parent and
    // deletes it.
    content->setParent(panel);
    inner->addWidget(content);
    layout->addWidget(panel);
    return box;
}

// A settings row: a title and its detail on the left, `control` on the right.
QWidget* settingRow(QWidget* texts, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(12);
    texts->setParent(row);
    control->setParent(row);
    // The stretch gives all spare width to the texts, so the controls of all rows line up at the
    // right edge.
    layout->addWidget(texts, 1);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

// The stacked title and detail of a settings row, `spacing` apart.
QWidget* rowTexts(const QString& title, const QString& detail, int spacing, QWidget* parent,
                  QVBoxLayout** layoutOut = nullptr) {
    auto* texts = new QWidget(parent);
    auto* layout = new QVBoxLayout(texts);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(label(title, Roles::Text::headline, false, texts));
    layout->addWidget(wrapping(detail, Roles::Text::callout, true, texts));
    // Lets the caller add lines below the detail, as settings() does with the conflict line.
    if (layoutOut) *layoutOut = layout;
    return texts;
}

// A button of the action row: a symbol and a title, in the large size.
QPushButton* actionButton(const QString& title, const QString& symbol, bool prominent, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    if (prominent) makeProminent(button);
    // Read after makeProminent, so the symbol takes the text colour the button ends up with. The
    // Active group is named so that the button's current state does not change the answer.
    const QColor ink = button->palette().color(QPalette::Active, QPalette::ButtonText);
    const int size = Roles::symbolSize(16);
    button->setIcon(QIcon(Symbols::pixmap(symbol, size, ink, 2.0)));
    button->setIconSize(QSize(size, size));
    button->setMinimumHeight(34);
    // Keeps each button at its size hint, or 34 high where the hint is lower. The stretches on
    // either side of the row then take the spare width and centre the three.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// The scrolling body, as tall as its content at the viewport's width. Its
// layout's minimum height is that of its narrowest width, where every
// wrapping text takes more lines; the view's width never gets there, but
// the scroll area would keep the body that tall, blank below the last line.
class Body : public QWidget {
public:
    using QWidget::QWidget;
    // QScrollArea takes the larger of this hint and the layout's height at the viewport's width. A
    // height of 0 leaves that second value to decide.
    QSize minimumSizeHint() const override { return {QWidget::minimumSizeHint().width(), 0}; }
};

// Shows a drag over a button by pressing it down while the drag is there.
std::function<void(bool)> pressWhileOver(QPushButton* button) {
    // setDown changes the look alone and emits no clicked, so a drag over the button never opens
    // its panel. The drop handler does the work.
    return [button](bool on) { button->setDown(on); };
}

}  // namespace

// The order matters: the builders create the widgets behind the member pointers, then the signals
// are connected, then the update functions run once, because the signals only report later
// changes. The two switches get their first state in settings(). The sheet waits for showEvent, as
// updateSheet opens nothing while the view is hidden.
MainView::MainView(Works& works, FinderShortcut& shortcut, QWidget* parent)
    : QWidget(parent), works_(works), shortcut_(shortcut), module_(QStringLiteral(POCLET_FINDER_MODULE)) {
    // Comes before the builders, as header() loads its icon from a ":/" resource path and the
    // action buttons ask Symbols for pixmaps.
    Symbols::ensureResources();
    setFixedWidth(640);
    QVBoxLayout* layout = stackIn(this, 0);
    layout->addWidget(header());
    layout->addWidget(new Divider(this));

    // Only what goes into this area scrolls; the header and the divider above it stay in place.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("body"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The body follows the viewport's width, so long texts wrap and the missing horizontal scroll
    // bar is not needed.
    scroll->setWidgetResizable(true);
    auto* body = new Body(scroll);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(18);
    stack->addWidget(messageLine());
    stack->addWidget(actions());
    stack->addWidget(workList());
    stack->addWidget(settings());
    auto* note = wrapping(QStringLiteral("Finder에서 오른쪽 클릭하면 나오는 메뉴의 ‘여기에 풀기’, ‘폴더에 풀기’, "
                                         "‘암호 압축…’으로도 사용할 수 있습니다."),
                          Roles::Text::callout, true, body);
    note->setObjectName(QStringLiteral("closingNote"));
    stack->addWidget(note);
    // Takes the height left over when the content is shorter than the viewport; otherwise the
    // sections would be spread apart.
    stack->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    // list_ exists only once workList() has run above. The list keeps widgets just for rows near
    // the visible part, so it has to know what scrolls it.
    list_->setScrollArea(scroll);

    connect(&works_, &Works::messageChanged, this, &MainView::updateMessage);
    connect(&works_, &Works::listChanged, this, &MainView::updateList);
    // Goes straight to the list: progress changes neither the hint nor the clear link, so
    // updateList is not involved.
    connect(&works_, &Works::fractionChanged, list_, &WorkList::updateFraction);
    connect(&works_, &Works::sheetChanged, this, &MainView::updateSheet);
    connect(&works_, &Works::revealChanged, this, [this] { reveal_->setChecked(works_.reveal()); });
    connect(&works_, &Works::launchAtLoginChanged, this, [this] { login_->setChecked(works_.launchAtLogin()); });
    connect(&shortcut_, &FinderShortcut::keyChanged, this, &MainView::updateShortcut);
    connect(&shortcut_, &FinderShortcut::conflictChanged, this, &MainView::updateShortcut);
    updateMessage();
    updateList();
    updateShortcut();
    updateExtension();
}

MainView::~MainView() {
    if (dialog_) {
        // The dialog is made for the window, not for this view, so it is deleted here by hand. It
        // is disconnected first so that its end cannot call sheetFinished on a view being
        // destroyed.
        dialog_->disconnect(this);
        delete dialog_;
    }
}

// Header ------------------------------------------------------------------------

QWidget* MainView::header() {
    auto* box = new QWidget(this);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* icon = new QLabel(box);
    icon->setFixedSize(44, 44);
    // 44 points at a ratio of 2 ask for 88 by 88 pixels, which the scaled contents fit into the
    // 44-point label, so the icon stays sharp on dense screens.
    icon->setPixmap(QIcon(QStringLiteral(":/icons/com.qmor.Poclet.svg")).pixmap(QSize(44, 44), 2.0));
    icon->setScaledContents(true);
    layout->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(label(AppInfo::name(), Roles::Text::title2, false, box));
    names->addWidget(label(QStringLiteral("윈도우에서도 한글 이름이 깨지지 않게 보냅니다."), Roles::Text::body, true, box));
    layout->addLayout(names);
    layout->addStretch(1);
    auto* paste = new QPushButton(withKey(QStringLiteral("파일 붙여넣기"), QKeySequence::Paste), box);
    paste->setObjectName(QStringLiteral("pasteButton"));
    // Handles the click only. The key in the title belongs to MainWindow's paste action, which
    // does nothing while a sheet is open.
    connect(paste, &QPushButton::clicked, this, [this] { works_.pasteFiles(); });
    layout->addWidget(paste);
    return box;
}

// Message line ------------------------------------------------------------------

QWidget* MainView::messageLine() {
    message_ = new QWidget(this);
    message_->setObjectName(QStringLiteral("messageLine"));
    auto* layout = new QHBoxLayout(message_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The symbol stands level with the text's first line, and the text as a
    // whole level with the button.
    auto* said = new QWidget(message_);
    auto* saidLayout = new QHBoxLayout(said);
    saidLayout->setContentsMargins(0, 0, 0, 0);
    saidLayout->setSpacing(8);
    messageText_ = wrappingLabel(QString(), said);
    messageText_->setObjectName(QStringLiteral("messageText"));
    Roles::setTextColor(messageText_, Roles::orange(palette()));
    auto* icon = new QLabel(said);
    const int size = Roles::symbolSize(14);
    // Half the difference between line height and symbol: with a line of 20 and a symbol of 14 the
    // drop is 3. A symbol taller than the line gets 0 and not a negative margin.
    const int drop = std::max(0, (messageText_->fontMetrics().height() - size) / 2);
    icon->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), size,
                                    Roles::orange(palette()), 2.0));
    icon->setContentsMargins(0, drop, 0, 0);
    // The height includes the drop, so the area inside the margin stays a square of `size` and the
    // scaled symbol is not squashed.
    icon->setFixedSize(size, size + drop);
    icon->setScaledContents(true);
    saidLayout->addWidget(icon, 0, Qt::AlignTop);
    saidLayout->addWidget(messageText_, 1);
    layout->addWidget(said, 1, Qt::AlignVCenter);
    auto* close = new QPushButton(QStringLiteral("닫기"), message_);
    close->setObjectName(QStringLiteral("messageClose"));
    // Only clears the message in Works; the line itself disappears when messageChanged comes back
    // to updateMessage.
    connect(close, &QPushButton::clicked, this, [this] { works_.setMessage(std::nullopt); });
    layout->addWidget(close, 0, Qt::AlignVCenter);
    return message_;
}

void MainView::updateMessage() {
    const std::optional<QString>& text = works_.message();
    // Visibility depends on there being a message, not on its text: an empty string still shows
    // the line. While hidden, the line takes neither height nor spacing in the stack.
    message_->setVisible(text.has_value());
    messageText_->setText(text.value_or(QString()));
}

// Drop zone and actions ---------------------------------------------------------

QWidget* MainView::actions() {
    auto* box = new QWidget(this);
    QVBoxLayout* layout = stackIn(box, 10);
    // The zone names no Action and hands its files to quick, while each button below starts a
    // fixed action.
    zone_ = new DropZone([this](const QList<QUrl>& urls) { works_.quick(urls, false); }, box);
    layout->addWidget(zone_);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* pack = actionButton(withKey(QStringLiteral("바로 압축"), QKeySequence(Qt::CTRL | Qt::Key_N)),
                              QStringLiteral("shippingbox"), true, box);
    pack->setObjectName(QStringLiteral("packButton"));
    auto* unpack = actionButton(withKey(QStringLiteral("압축 풀기"), QKeySequence(Qt::CTRL | Qt::Key_E)),
                                QStringLiteral("arrow.up.bin"), false, box);
    unpack->setObjectName(QStringLiteral("unpackButton"));
    auto* list = actionButton(withKey(QStringLiteral("압축 목록"), QKeySequence(Qt::CTRL | Qt::Key_O)),
                              QStringLiteral("list.bullet"), false, box);
    list->setObjectName(QStringLiteral("listButton"));
    row->addStretch(1);
    for (QPushButton* b : {pack, unpack, list}) row->addWidget(b);
    row->addStretch(1);
    layout->addLayout(row);

    auto* links = new QHBoxLayout;
    links->setContentsMargins(4, 0, 4, 0);
    auto* rename = new LinkButton(QStringLiteral("한글 이름 고치기…"), box);
    rename->setObjectName(QStringLiteral("renameLink"));
    auto* options = new LinkButton(
        withKey(QStringLiteral("암호·이름·위치 지정 및 개별 압축…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)), box);
    options->setObjectName(QStringLiteral("optionsLink"));
    links->addWidget(rename);
    links->addStretch(1);
    links->addWidget(options);
    layout->addLayout(links);

    // Clicks: a panel first; a cancel starts nothing.
    auto started = [this](Action action) {
        // The outer call fixes the action and the inner function runs at the click. window() is
        // therefore asked at click time, when the view sits in its final window, and not during
        // construction.
        return [this, action] {
            if (const auto urls = choose(action, window())) works_.start(action, *urls, Works::Options());
        };
    };
    connect(pack, &QPushButton::clicked, this, started(Action::pack));
    connect(unpack, &QPushButton::clicked, this, started(Action::unpack));
    connect(rename, &QPushButton::clicked, this, started(Action::rename));
    connect(list, &QPushButton::clicked, this, [this] { openArchive(works_, window()); });
    connect(options, &QPushButton::clicked, this, [this] {
        // Starts no work yet: the chosen files go into a sheet, which updateSheet presents on
        // sheetChanged.
        if (const auto urls = choose(Action::pack, window())) works_.setSheet(WorkSheet::pack(*urls));
    });

    // Drops go to the queue as dropped, whatever they are.
    auto starts = [this](Action action) {
        return [this, action](const QList<QUrl>& urls) { works_.start(action, urls, Works::Options()); };
    };
    Drops::install(pack, {Drops::anyFiles, starts(Action::pack), pressWhileOver(pack)});
    Drops::install(unpack, {Drops::anyFiles, starts(Action::unpack), pressWhileOver(unpack)});
    Drops::install(rename, {Drops::anyFiles, starts(Action::rename), pressWhileOver(rename)});
    // A preview is of a single archive. The handler's urls.first() leans on this test, which turns
    // down an empty list as well as two files or more.
    Drops::install(list, {[](const QList<QUrl>& urls) { return urls.size() == 1; },
                          [this](const QList<QUrl>& urls) { works_.setSheet(WorkSheet::preview(urls.first())); },
                          pressWhileOver(list)});
    Drops::install(options, {Drops::anyFiles,
                             [this](const QList<QUrl>& urls) { works_.setSheet(WorkSheet::pack(urls)); },
                             pressWhileOver(options)});
    return box;
}

// Work list ---------------------------------------------------------------------

QWidget* MainView::workList() {
    auto* content = new QWidget(this);
    QVBoxLayout* layout = stackIn(content, 0);
    hint_ = wrapping(QStringLiteral("완료된 파일을 여기서 메일이나 카카오톡으로 끌어 놓을 수 있습니다."),
                     Roles::Text::callout, true, content);
    hint_->setObjectName(QStringLiteral("workHint"));
    hint_->setContentsMargins(0, 14, 0, 14);
    layout->addWidget(hint_);
    // The constructor uses list_ after this builder returns, for the scroll area, the fraction
    // signal and the first updateList.
    list_ = new WorkList(works_, content);
    list_->setObjectName(QStringLiteral("workList"));
    layout->addWidget(list_);

    clear_ = new QWidget(content);
    auto* clearLayout = new QHBoxLayout(clear_);
    clearLayout->setContentsMargins(0, 0, 0, 10);
    auto* clear = new LinkButton(QStringLiteral("완료 내역 지우기"), clear_);
    clear->setObjectName(QStringLiteral("clearHistory"));
    clear->setToolTip(QStringLiteral("파일은 그대로 둡니다."));
    connect(clear, &QPushButton::clicked, this, [this] { works_.clearHistory(); });
    clearLayout->addWidget(clear);
    clearLayout->addStretch(1);
    layout->addWidget(clear_);
    return section(QStringLiteral("작업 내역"), content, this);
}

QList<WorkRow*> MainView::rows() const { return list_->rows(); }

void MainView::updateList() {
    const bool empty = works_.list().isEmpty();
    // Exactly one of the two shows: the hint for an empty list, the clear link otherwise. The rows
    // are not touched here, as WorkList follows the queue itself.
    hint_->setVisible(empty);
    clear_->setVisible(!empty);
}

// Settings ----------------------------------------------------------------------

QWidget* MainView::settings() {
    auto* content = new QWidget(this);
    QVBoxLayout* layout = stackIn(content, 0);

    QVBoxLayout* shortcutTexts = nullptr;
    QWidget* texts = rowTexts(QStringLiteral("Finder에서 바로 압축·풀기"),
                              QStringLiteral("파일을 선택하고 단축키를 누르십시오. Finder 창이 앞에 있을 때 작동합니다."),
                              3, content, &shortcutTexts);
    conflict_ = label(QStringLiteral("다른 앱과 겹칩니다. 단축키를 바꾸십시오."), Roles::Text::callout, false, texts);
    conflict_->setObjectName(QStringLiteral("conflictLine"));
    Roles::setTextColor(conflict_, Roles::orange(palette()));
    shortcutTexts->addWidget(conflict_);
    picker_ = new QComboBox(content);
    picker_->setObjectName(QStringLiteral("finderKeyPicker"));
    picker_->setAccessibleName(QStringLiteral("Finder 단축키"));
    // Item n of the picker is FinderKeys::all[n]. Both the handler below and updateShortcut
    // convert by index alone, so sorting the items or adding one that is not a key would select
    // the wrong key.
    for (FinderKey key : FinderKeys::all) picker_->addItem(FinderKeys::rawValue(key));
    // The design's 112 points, or the widest key text where the font needs more.
    picker_->setFixedWidth(std::max(112, picker_->sizeHint().width()));
    // activated comes only from the user's choice. currentIndexChanged would also fire when
    // updateShortcut sets the index, and send the key back to the model.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(FinderKeys::all.size())) shortcut_.setKey(FinderKeys::all[std::size_t(index)]);
    });
    layout->addWidget(settingRow(texts, picker_, content));
    layout->addWidget(new Divider(content));

    extension_ = new QPushButton(QStringLiteral("확장 설정…"), content);
    extension_->setObjectName(QStringLiteral("extensionButton"));
    connect(extension_, &QPushButton::clicked, this, [this] {
        // Checked again at the click, as the file may have gone since the button was last enabled.
        if (QFileInfo::exists(module_)) Reveal::showItems({Works::url(module_)});
    });
    layout->addWidget(settingRow(rowTexts(QStringLiteral("Finder 우클릭 메뉴"),
                                          QStringLiteral("메뉴가 보이지 않으면 Finder 확장에서 꾸담을 켜십시오."), 3,
                                          content),
                                 extension_, content));
    layout->addWidget(new Divider(content));

    reveal_ = new Switch(content);
    reveal_->setObjectName(QStringLiteral("revealSwitch"));
    reveal_->setAccessibleName(QStringLiteral("끝나면 Finder에서 보기"));
    reveal_->setChecked(works_.reveal());
    // Listens to clicked, the user's own press, so that the setChecked done on revealChanged is
    // not written back as a new choice.
    connect(reveal_, &Switch::clicked, this, [this](bool on) { works_.setReveal(on); });
    layout->addWidget(settingRow(rowTexts(QStringLiteral("끝나면 Finder에서 보기"),
                                          QStringLiteral("만든 파일을 바로 골라서 보여 줍니다."), 2, content),
                                 reveal_, content));
    layout->addWidget(new Divider(content));

    login_ = new Switch(content);
    login_->setObjectName(QStringLiteral("loginSwitch"));
    login_->setAccessibleName(QStringLiteral("로그인할 때 자동 실행"));
    login_->setChecked(works_.launchAtLogin());
    connect(login_, &Switch::clicked, this, [this](bool on) {
        works_.setLaunchAtLogin(on);
        // A refused change springs back: the switch shows the real state.
        login_->setChecked(works_.launchAtLogin());
    });
    layout->addWidget(settingRow(rowTexts(QStringLiteral("로그인할 때 자동 실행"),
                                          QStringLiteral("메뉴 막대에 늘 보이게 합니다."), 2, content),
                                 login_, content));
    return section(QStringLiteral("설정"), content, this);
}

void MainView::updateShortcut() {
    const auto at = std::find(FinderKeys::all.begin(), FinderKeys::all.end(), shortcut_.key());
    // A key missing from the list gives an index one past the last item, which QComboBox takes as
    // no selection.
    picker_->setCurrentIndex(int(at - FinderKeys::all.begin()));
    conflict_->setVisible(shortcut_.conflict());
}

void MainView::setExtensionModule(const QString& path) {
    module_ = path;
    updateExtension();
}

void MainView::updateExtension() {
    // The file is not watched. It is looked up at construction, when a new path is set and each
    // time the view is shown.
    extension_->setEnabled(!module_.isEmpty() && QFileInfo::exists(module_));
}

// Sheets ------------------------------------------------------------------------

void MainView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateExtension();
    updateSheet();  // one asked for while the window was away
}

void MainView::updateSheet() {
    const std::optional<WorkSheet>& sheet = works_.sheet();
    // The sheet on screen already matches, so a repeated signal or another show keeps the dialog
    // and what was typed in it. Without a sheet the function goes on, to close a dialog still
    // open.
    if (sheet && presented_ == sheet) return;
    if (dialog_) {
        // Replaced or cleared from elsewhere: this dialog's end must not
        // clear the sheet that follows it.
        QDialog* old = dialog_;
        // Both members are cleared before close(), which emits finished at once; anything that
        // runs during it already finds no dialog presented.
        dialog_ = nullptr;
        presented_.reset();
        old->disconnect(this);
        old->close();
        // Deleted later because the change of sheet may have come from this dialog's own handler,
        // which would still be running.
        old->deleteLater();
    }
    // While the view is hidden the sheet stays in Works and presented_ stays empty, so the
    // updateSheet call in showEvent does present it.
    if (!sheet || !isVisible()) return;
    // The same id with new content (another archive's preview) is the same
    // sheet shown for the new value: a dialog made for it.
    dialog_ = Sheets::make(*sheet, window());
    presented_ = sheet;
    QDialog* dialog = dialog_;
    // The pointer is captured so that sheetFinished can tell which dialog ended, even when dialog_
    // has moved on to another.
    connect(dialog, &QDialog::finished, this, [this, dialog] { sheetFinished(dialog); });
    // open() returns at once and the result arrives through finished; exec() would hold up this
    // function in an event loop of its own.
    dialog->open();
}

void MainView::sheetFinished(QDialog* dialog) {
    // An end reported by a dialog that is no longer the current one must not clear the sheet of
    // its successor.
    if (dialog != dialog_) return;
    dialog_ = nullptr;
    presented_.reset();
    dialog->deleteLater();
    // Comes last: if this emits sheetChanged, updateSheet runs inside the call and, with dialog_
    // already null and no sheet set, has nothing left to close or open.
    works_.setSheet(std::nullopt);
}
