// The translation ships with Debian's Qt in its translations folder; it is
// looked up there rather than bundled, so it follows the installed Qt.
#include "ui/Translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace Translations {

void install() {
    static QTranslator* qt = [] {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QStringLiteral("qtbase_ko"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(translator);
        return translator;
    }();
    (void)qt;
}

}  // namespace Translations
