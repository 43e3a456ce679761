// Asking for an archive's password: a small modal dialog with the two texts
// the caller gives and a password field ("암호", read aloud as "압축 파일
// 암호"), with "압축 풀기" and "취소". The password goes back to the caller
// only; it is never logged or stored, and the field is emptied before the
// answer returns. Tests answer through a Fake instead of the dialog.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace PasswordPrompt {

// Runs the dialog modally on the main thread. "압축 풀기" with an empty
// field beeps and keeps it open; the answer is the text as typed, none when
// the user chose "취소" or closed the dialog.
std::optional<QString> ask(const QString& message, const QString& informative);

// While a Fake lives, ask() calls its answer function instead of showing
// the dialog.
class Fake {
public:
    using Answer = std::function<std::optional<QString>(const QString& message, const QString& informative)>;
    explicit Fake(Answer answer);
    ~Fake();
    Fake(const Fake&) = delete;
    Fake& operator=(const Fake&) = delete;

private:
    Answer previous_;
};

}  // namespace PasswordPrompt
