// The name preview is the core's own customName, so the sheet shows exactly
// the name the packing job will give the archive.
#include "model/PackForm.hpp"

#include "model/FileUrl.hpp"

#include "PocletCore/Packer.hpp"

#include <QStringList>

bool PackForm::valid() const {
    if (!asksPassword()) return true;
    const QByteArray bytes = secret.toUtf8();
    return !bytes.isEmpty() && !bytes.contains('\0') && bytes == confirm.toUtf8();
}

QString PackForm::title() const {
    return requirePassword ? QStringLiteral("암호 압축") : QStringLiteral("압축 옵션");
}

QString PackForm::symbol() const {
    return requirePassword ? QStringLiteral("lock.fill") : QStringLiteral("shippingbox");
}

QString PackForm::packTitle() const { return separate ? QStringLiteral("각각 압축") : QStringLiteral("압축"); }

QString PackForm::names() const {
    QStringList out;
    for (const QUrl& url : urls) out << FileUrl::name(url);
    return out.join(QStringLiteral(", "));
}

std::optional<QString> PackForm::archiveName() const {
    const QByteArray typed = name.toUtf8();
    const auto made = Packer::customName(std::string_view(typed.constData(), std::size_t(typed.size())));
    if (!made) return std::nullopt;
    return QString::fromUtf8(made->data(), qsizetype(made->size()));
}

Works::Options PackForm::options() const {
    Works::Options options;
    options.folder = folder;
    if (!separate) options.name = name;
    options.separate = separate;
    if (asksPassword()) options.password = secret;
    return options;
}
