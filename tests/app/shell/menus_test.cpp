// The two menus as the delegate builds them, in this process: every item's
// title and key text in order (the keys as Qt writes them natively), and the
// login item's check mark read when the menu opens, whoever changed it.
#include "app/AppDelegate.hpp"

#include "model/AppInfo.hpp"
#include "platform/LoginItem.hpp"
#include "ui/MainWindow.hpp"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <filesystem>

namespace {

// One line per item: "title  key", "---" for a separator, "[x] " or "[ ] "
// before a checkable one.
QStringList items(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            out << QStringLiteral("---");
            continue;
        }
        QString line = action->isCheckable() ? (action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] "))
                                             : QString();
        line += action->text();
        if (!action->shortcut().isEmpty()) line += QStringLiteral("  ") + action->shortcut().toString(QKeySequence::NativeText);
        out << line;
    }
    return out;
}

TEST(Menus, TheTrayMenuHoldsItsItemsAndReadsTheLoginItemEachTimeItOpens) {
    ASSERT_EQ(AppInfo::name(), QStringLiteral("꾸담"));
    std::filesystem::remove(LoginItem::path().toStdString());
    AppDelegate delegate;
    QMenu menu;
    delegate.menuNeedsUpdate(&menu);
    const QStringList off = {
        QStringLiteral("압축 파일 목록 보기…"),
        QStringLiteral("암호·이름·위치를 정해 압축…"),
        QStringLiteral("---"),
        QStringLiteral("윈도우용으로 압축…"),
        QStringLiteral("한글 이름 고치기…"),
        QStringLiteral("압축 풀기…"),
        QStringLiteral("---"),
        QStringLiteral("꾸담 열기…  Ctrl+,"),
        QStringLiteral("[ ] 로그인할 때 자동 실행"),
        QStringLiteral("---"),
        QStringLiteral("꾸담 종료  Ctrl+Q"),
    };
    EXPECT_EQ(items(menu), off);

    // Switched on elsewhere (the desktop's own settings): the next opening shows it.
    ASSERT_EQ(LoginItem::setEnabled(true, AppInfo::name()), std::nullopt);
    delegate.menuNeedsUpdate(&menu);
    QStringList on = off;
    on[8] = QStringLiteral("[x] 로그인할 때 자동 실행");
    EXPECT_EQ(items(menu), on);
    std::filesystem::remove(LoginItem::path().toStdString());
    delegate.menuNeedsUpdate(&menu);
    EXPECT_EQ(items(menu), off);
}

TEST(Menus, TheMainMenuIsTheWindowsMenuBarWithFourMenus) {
    AppDelegate delegate;
    MainWindow::shared().show();
    delegate.installMainMenu(MainWindow::shared().window());
    QStringList bar;
    std::vector<QStringList> menus;
    for (const QAction* action : MainWindow::shared().window()->menuBar()->actions()) {
        bar << action->text();
        ASSERT_NE(action->menu(), nullptr) << action->text().toStdString();
        menus.push_back(items(*action->menu()));
    }
    EXPECT_EQ(bar, (QStringList{QStringLiteral("꾸담"), QStringLiteral("파일"), QStringLiteral("편집"),
                                QStringLiteral("윈도우")}));
    ASSERT_EQ(menus.size(), 4u);
    EXPECT_EQ(menus[0], QStringList{QStringLiteral("꾸담 종료  Ctrl+Q")});
    EXPECT_EQ(menus[1], (QStringList{
                            QStringLiteral("윈도우용으로 압축…  Ctrl+N"),
                            QStringLiteral("압축 옵션…  Ctrl+Shift+N"),
                            QStringLiteral("압축 파일 목록 보기…  Ctrl+O"),
                            QStringLiteral("압축 풀기…  Ctrl+E"),
                            QStringLiteral("---"),
                            QStringLiteral("창 닫기  Ctrl+W"),
                        }));
    EXPECT_EQ(menus[2], (QStringList{
                            QStringLiteral("실행 취소  Ctrl+Z"),
                            QStringLiteral("잘라내기  Ctrl+X"),
                            QStringLiteral("복사  Ctrl+C"),
                            QStringLiteral("붙여넣기  Ctrl+V"),
                            QStringLiteral("모두 선택  Ctrl+A"),
                        }));
    EXPECT_EQ(menus[3], QStringList{QStringLiteral("최소화  Ctrl+M")});
    // Paste is the window's own action, not a second Ctrl+V.
    EXPECT_EQ(MainWindow::shared().window()->menuBar()->actions()[2]->menu()->actions()[3],
              MainWindow::shared().pasteAction());
}

}  // namespace
