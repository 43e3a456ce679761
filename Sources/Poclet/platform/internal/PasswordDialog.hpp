// The password dialog behind PasswordPrompt::ask, visible to tests so they
// can drive it like a user: find it while it is open, type, press its
// buttons, and see the refused empty answer.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);

    // Shows the texts and runs modally; see PasswordPrompt::ask.
    std::optional<QString> run(const QString& message, const QString& informative);

    QLabel* message() const { return message_; }
    QLabel* informative() const { return informative_; }
    QLineEdit* field() const { return field_; }
    QPushButton* unpackButton() const { return unpack_; }
    QPushButton* cancelButton() const { return cancel_; }

    // The one dialog of the process, made on first use and kept, like the
    // field it holds.
    static PasswordDialog& shared();

signals:
    // "압축 풀기" was pressed with an empty field: the dialog beeped and
    // stays open.
    void refusedEmpty();

public slots:
    void accept() override;

private:
    QLabel* message_;
    QLabel* informative_;
    QLineEdit* field_;
    QPushButton* unpack_;
    QPushButton* cancel_;
};
