// The desktop's native file chooser cannot take files and folders in one
// selection, so every panel here is Qt's own dialog; its accept is taken
// over where folders may be chosen, since Qt's would step into a selected
// folder instead of choosing it. The dialog's own labels are set in Korean
// so the panel reads like the rest of the window without a translation.
#include "ui/Panels.hpp"

#include "PocletCore/QuickAction.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>

namespace UTType {

QStringList pocletArchives() {
    std::vector<std::string> extensions(QuickAction::formats().begin(), QuickAction::formats().end());
    std::sort(extensions.begin(), extensions.end());
    static const QRegularExpression usable(QStringLiteral("^[A-Za-z0-9]+$"));
    QStringList patterns;
    for (const std::string& extension : extensions) {
        const QString text = QString::fromStdString(extension);
        if (usable.match(text).hasMatch()) patterns << QStringLiteral("*.") + text;
    }
    return patterns;
}

}  // namespace UTType

namespace {

enum class Kind { itemsAndFolders, archives, oneArchive };

class Panel : public QFileDialog {
public:
    Panel(QWidget* parent, Kind kind, const QString& prompt, const QString& message)
        : QFileDialog(parent), kind_(kind), prompt_(prompt) {
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(kind == Kind::oneArchive ? QFileDialog::ExistingFile : QFileDialog::ExistingFiles);
        setWindowTitle(message);
        setLabelText(QFileDialog::LookIn, QStringLiteral("위치:"));
        setLabelText(QFileDialog::FileName, QStringLiteral("이름:"));
        setLabelText(QFileDialog::FileType, QStringLiteral("종류:"));
        setLabelText(QFileDialog::Reject, QStringLiteral("취소"));
        setLabelText(QFileDialog::Accept, prompt);
        if (kind != Kind::itemsAndFolders)
            setNameFilter(QStringLiteral("압축 파일 (%1)").arg(UTType::pocletArchives().join(QLatin1Char(' '))));
        // Qt renames the accept button "Open" while a folder is selected.
        // Connected after Qt's own handlers, these put the prompt back.
        for (const char* name : {"listView", "treeView"})
            if (auto* view = findChild<QAbstractItemView*>(QString::fromLatin1(name)))
                connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { keepPrompt(); });
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(edit, &QLineEdit::textChanged, this, [this] { keepPrompt(); });
        connect(this, &QFileDialog::directoryEntered, this, [this] { keepPrompt(); });
        // Names take the room; size, kind and date show whole.
        if (auto* tree = findChild<QTreeView*>(QStringLiteral("treeView"))) {
            tree->header()->setStretchLastSection(false);
            tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
            tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        }
        resize(760, 480);
    }

    void accept() override {
        if (kind_ != Kind::itemsAndFolders) {
            QFileDialog::accept();
            return;
        }
        const QStringList files = selectedFiles();
        const QLineEdit* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (files.isEmpty() || (edit && edit->text() == QLatin1String(".."))) {
            QFileDialog::accept();
            return;
        }
        for (const QString& file : files)
            if (!QFileInfo::exists(file)) {
                QFileDialog::accept();  // Qt's own message for a name that is not there
                return;
            }
        QDialog::accept();
    }

private:
    void keepPrompt() {
        if (auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QDialogButtonBox::AcceptRole && button->text() != prompt_)
                    button->setText(prompt_);
    }

    Kind kind_;
    QString prompt_;
};

std::optional<QList<QUrl>> run(Panel& panel) {
    if (panel.exec() != QDialog::Accepted) return std::nullopt;
    QList<QUrl> urls = panel.selectedUrls();
    if (urls.isEmpty()) return std::nullopt;
    return urls;
}

}  // namespace

std::optional<QList<QUrl>> choose(Action action, QWidget* parent) {
    const QString name = title(action);
    Panel panel(parent, action == Action::unpack ? Kind::archives : Kind::itemsAndFolders, name,
                name + QStringLiteral(": 파일을 고르십시오."));
    return run(panel);
}

void openArchive(Works& works, QWidget* parent) {
    Panel panel(parent, Kind::oneArchive, QStringLiteral("목록 보기"), QString());
    if (const std::optional<QList<QUrl>> urls = run(panel)) works.setSheet(WorkSheet::preview(urls->first()));
}

namespace Panels {

std::optional<QList<QUrl>> chooseItems(QWidget* parent) {
    Panel panel(parent, Kind::itemsAndFolders, QStringLiteral("선택"), QString());
    return run(panel);
}

}  // namespace Panels
