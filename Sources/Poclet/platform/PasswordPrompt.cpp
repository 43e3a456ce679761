// The dialog is laid out like the desktop's own alerts: an icon beside a bold
// message and its informative text, the field below them, the buttons in
// the platform's order with "압축 풀기" as the default. It is kept and
// reused, and its field is emptied after every answer, so no typed password
// outlives the question.
#include "platform/PasswordPrompt.hpp"
#include "platform/internal/PasswordDialog.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setModal(true);

    auto* icon = new QLabel;
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    message_ = new QLabel;
    QFont bold = message_->font();
    bold.setBold(true);
    message_->setFont(bold);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);

    informative_ = new QLabel;
    informative_->setTextFormat(Qt::PlainText);
    informative_->setWordWrap(true);

    field_ = new QLineEdit;
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(QStringLiteral("암호"));
    field_->setAccessibleName(QStringLiteral("압축 파일 암호"));
    field_->setFixedSize(280, 26);

    auto* buttons = new QDialogButtonBox;
    unpack_ = buttons->addButton(QStringLiteral("압축 풀기"), QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton(QStringLiteral("취소"), QDialogButtonBox::RejectRole);
    unpack_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &PasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PasswordDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    grid->addWidget(icon, 0, 0, 3, 1);
    grid->addWidget(message_, 0, 1);
    grid->addWidget(informative_, 1, 1);
    grid->addWidget(field_, 2, 1);
    grid->addWidget(buttons, 3, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

void PasswordDialog::accept() {
    if (field_->text().isEmpty()) {
        QApplication::beep();
        field_->setFocus();
        emit refusedEmpty();
        return;
    }
    QDialog::accept();
}

std::optional<QString> PasswordDialog::run(const QString& message, const QString& informative) {
    message_->setText(message);
    informative_->setText(informative);
    field_->clear();
    field_->setFocus();
    const bool answered = exec() == QDialog::Accepted;
    std::optional<QString> answer;
    if (answered) answer = field_->text();
    field_->clear();
    return answer;
}

PasswordDialog& PasswordDialog::shared() {
    // Kept for the life of the process, like the window it asks over.
    static PasswordDialog* dialog = new PasswordDialog;
    return *dialog;
}

namespace PasswordPrompt {

namespace {
Fake::Answer& fake() {
    static Fake::Answer answer;
    return answer;
}
}  // namespace

std::optional<QString> ask(const QString& message, const QString& informative) {
    if (auto answer = fake()) return answer(message, informative);
    return PasswordDialog::shared().run(message, informative);
}

Fake::Fake(Answer answer) : previous_(std::move(fake())) { fake() = std::move(answer); }

Fake::~Fake() { fake() = std::move(previous_); }

}  // namespace PasswordPrompt
