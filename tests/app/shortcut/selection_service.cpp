// The file-manager extension's selection service as the shortcut's tests need
// it: owns the extension's name on the session bus and answers LastSelection
// with the URIs given on the command line. With --hold it keeps every answer
// back until a test calls Release(); Calls() counts the LastSelection calls
// received, so a test can see that a press asked nothing.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QStringList>

class Selection : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.qmor.Poclet.Finder")
public:
    Selection(QStringList uris, bool hold) : uris_(std::move(uris)), hold_(hold) {}

public slots:
    QStringList LastSelection(const QDBusMessage& message) {
        ++calls_;
        if (hold_) {
            message.setDelayedReply(true);
            held_.append(message);
            return {};
        }
        return uris_;
    }
    int Calls() const { return calls_; }
    void Release() {
        for (const QDBusMessage& message : held_)
            QDBusConnection::sessionBus().send(message.createReply(QVariant(uris_)));
        held_.clear();
        hold_ = false;
    }

private:
    QStringList uris_;
    bool hold_;
    int calls_ = 0;
    QList<QDBusMessage> held_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool hold = args.removeAll(QStringLiteral("--hold")) > 0;
    Selection selection(args, hold);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/com/qmor/Poclet/Finder"), &selection,
                            QDBusConnection::ExportAllSlots))
        return 1;
    if (!bus.registerService(QStringLiteral("com.qmor.Poclet.Finder"))) return 1;
    return app.exec();
}

#include "selection_service.moc"
