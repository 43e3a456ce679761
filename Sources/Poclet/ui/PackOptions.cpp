// Every widget writes its value into the PackForm and then refresh() derives
// the rest from it (which items show, the preview, the mismatch text, the
// pack button), so the rules live in the form and the widgets only mirror
// it. Passwords stay in the two fields and the form, and go nowhere but the
// queued job; closing the sheet empties the fields.
#include "ui/PackOptions.hpp"

#include "model/Works.hpp"
#include "ui/Controls.hpp"
#include "ui/Destination.hpp"
#include "ui/ElidedLabel.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 500;
constexpr int kPadding = 22;
constexpr int kSpacing = 16;
// Between a field and what belongs to it (the preview under the name, the
// second password field and the mismatch text under the first).
constexpr int kTight = 6;

QVBoxLayout* group(QWidget* widget) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kTight);
    return layout;
}

}  // namespace

PackOptions::PackOptions(const QList<QUrl>& urls, bool requirePassword, Works& works, QWidget* window)
    : Sheet(window, kWidth), works_(works) {
    form_.urls = urls;
    form_.requirePassword = requirePassword;
    setWindowTitle(form_.title());

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    // 1. The title with its symbol.
    stack->addWidget(SheetStyle::title(form_.symbol(), form_.title(), this));

    // 2. The items' names, at most two lines.
    auto* names = new ElidedLabel(2, this);
    names->setObjectName(QStringLiteral("names"));
    names->setText(form_.names());
    stack->addWidget(names);

    // 3. One archive per item, offered for two items or more.
    if (form_.offersSeparate()) {
        separate_ = toggle(QStringLiteral("항목마다 ZIP 파일을 따로 만들기"), "separate", &PackForm::separate);
        stack->addWidget(separate_);
    }

    // 4. The name, and the name the archive will get.
    nameGroup_ = new QWidget(this);
    QVBoxLayout* nameLayout = group(nameGroup_);
    name_ = field(QStringLiteral("압축 파일 이름 (비워 두면 자동)"), "name", &PackForm::name, nameGroup_);
    preview_ = new ElidedLabel(1, nameGroup_);
    preview_->setObjectName(QStringLiteral("namePreview"));
    Roles::style(preview_, Roles::Text::body, true);
    nameLayout->addWidget(name_);
    nameLayout->addWidget(preview_);
    stack->addWidget(nameGroup_);

    // 5. The fixed format, or the toggle that asks for a password.
    if (form_.requirePassword) {
        auto* format = new QLabel(QStringLiteral("ZIP  ·  AES-256"), this);
        format->setObjectName(QStringLiteral("format"));
        Roles::style(format, Roles::Text::headline);
        stack->addWidget(format);
    } else {
        protect_ = toggle(QStringLiteral("암호 걸기  ·  AES-256"), "protect", &PackForm::protect);
        stack->addWidget(protect_);
    }

    // 6. The password twice, the mismatch, and what the password does not hide.
    passwordGroup_ = new QWidget(this);
    QVBoxLayout* passwordLayout = new QVBoxLayout(passwordGroup_);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->setSpacing(kSpacing);
    auto* fields = new QWidget(passwordGroup_);
    QVBoxLayout* fieldLayout = group(fields);
    secret_ = field(QStringLiteral("암호 입력"), "secret", &PackForm::secret, fields);
    secret_->setEchoMode(QLineEdit::Password);
    confirm_ = field(QStringLiteral("암호 다시 입력"), "confirm", &PackForm::confirm, fields);
    confirm_->setEchoMode(QLineEdit::Password);
    mismatch_ = new QLabel(QStringLiteral("두 암호가 일치하지 않습니다."), fields);
    mismatch_->setObjectName(QStringLiteral("mismatch"));
    Roles::setTextColor(mismatch_, Roles::orange(palette()));
    fieldLayout->addWidget(secret_);
    fieldLayout->addWidget(confirm_);
    fieldLayout->addWidget(mismatch_);
    passwordLayout->addWidget(fields);
    auto* note = SheetStyle::wrapped(
        QStringLiteral("파일 이름은 보입니다. 받는 분도 꾸담이나 7-Zip 등 AES ZIP을 지원하는 앱으로 열어야 합니다."),
        Roles::Text::callout, true, passwordGroup_);
    note->setObjectName(QStringLiteral("passwordNote"));
    passwordLayout->addWidget(note);
    stack->addWidget(passwordGroup_);

    // 7. Where the archive goes.
    destination_ = new Destination(this);
    destination_->setObjectName(QStringLiteral("destination"));
    connect(destination_, &Destination::folderChanged, this, [this] { form_.folder = destination_->folder(); });
    stack->addWidget(destination_);

    // 8. What happens to a taken name.
    stack->addWidget(SheetStyle::wrapped(QStringLiteral("같은 이름이 있으면 번호를 붙여 저장합니다."),
                                         Roles::Text::callout, true, this));

    // 9, 10. The divider and the buttons.
    stack->addWidget(new Divider(this));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    QPushButton* cancel = SheetStyle::button(QStringLiteral("취소"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    pack_ = SheetStyle::defaultButton(form_.packTitle(), this);
    pack_->setObjectName(QStringLiteral("pack"));
    buttons->addWidget(cancel);
    buttons->addWidget(pack_);
    stack->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(pack_, &QPushButton::clicked, this, &PackOptions::pack);

    refresh();
}

QCheckBox* PackOptions::toggle(const QString& text, const char* name, bool PackForm::*value) {
    auto* box = new QCheckBox(text, this);
    box->setObjectName(QString::fromLatin1(name));
    connect(box, &QCheckBox::toggled, this, [this, value](bool on) {
        form_.*value = on;
        refresh();
    });
    return box;
}

QLineEdit* PackOptions::field(const QString& placeholder, const char* name, QString PackForm::*value, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    connect(edit, &QLineEdit::textChanged, this, [this, value](const QString& text) {
        form_.*value = text;
        refresh();
    });
    return edit;
}

PackOptions::~PackOptions() { forgetPassword(); }

void PackOptions::done(int result) {
    // Before the dialog ends: whoever presented it may delete it when it does.
    forgetPassword();
    Sheet::done(result);
}

void PackOptions::forgetPassword() {
    secret_->clear();
    confirm_->clear();
}

void PackOptions::showEvent(QShowEvent* event) {
    Sheet::showEvent(event);
    // Typing goes straight into the first password field when one is
    // required, else into the name.
    if (form_.requirePassword) {
        secret_->setFocus(Qt::OtherFocusReason);
    } else {
        name_->setFocus(Qt::OtherFocusReason);
    }
}

void PackOptions::refresh() {
    nameGroup_->setVisible(form_.asksName());
    const std::optional<QString> archive = form_.archiveName();
    preview_->setText(archive.value_or(QString()));
    preview_->setVisible(archive.has_value());
    passwordGroup_->setVisible(form_.asksPassword());
    mismatch_->setVisible(form_.showsMismatch());
    pack_->setText(form_.packTitle());
    pack_->setEnabled(form_.valid());
}

void PackOptions::pack() {
    if (!form_.valid()) return;
    // The sheet may be gone once it is closed, so the job is taken first.
    Works& works = works_;
    const QList<QUrl> urls = form_.urls;
    const Works::Options options = form_.options();
    accept();
    works.start(Action::pack, urls, options);
}
