// Two adaptors on one exported object, built on QtDBus's own marshalling: a
// call with the wrong argument types never reaches them (the library answers
// it with an error), so every slot here sees exactly the types it declares.
// (An adaptor gets no QDBusContext; a slot that answers later or with an
// error takes the message as its last parameter instead.) The Services
// answer through a delayed reply, which the receiver sends when it has
// looked at all the files. The notice that a call was handled is queued, so
// it runs after the reply has been sent.
#include "platform/ApplicationBus.hpp"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

namespace {

constexpr const char* applicationInterface = "org.freedesktop.Application";

// Runs `handled` once the current call's reply is on its way.
void afterReply(QObject* context, ApplicationBus::Receiver& receiver) {
    QMetaObject::invokeMethod(context, [&receiver] { receiver.handled(); }, Qt::QueuedConnection);
}

class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    ApplicationAdaptor(QObject* parent, ApplicationBus::Receiver& receiver)
        : QDBusAbstractAdaptor(parent), receiver_(receiver) {}

public slots:
    void Activate(const QVariantMap& platform_data) {
        receiver_.activate();
        afterReply(parent(), receiver_);
    }
    void Open(const QStringList& uris, const QVariantMap& platform_data) {
        receiver_.open(uris);
        afterReply(parent(), receiver_);
    }
    // The desktop file declares no actions, so there is none to run.
    void ActivateAction(const QString& action_name, const QVariantList& parameter, const QVariantMap& platform_data) {
        afterReply(parent(), receiver_);
    }

private:
    ApplicationBus::Receiver& receiver_;
};

class ServicesAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.qmor.Poclet.Services")
    // Each answers its refusal under the name "error" ("" when it took the work).
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"com.qmor.Poclet.Services\">\n"
                "    <method name=\"Pack\"><arg name=\"uris\" type=\"as\" direction=\"in\"/>"
                "<arg name=\"error\" type=\"s\" direction=\"out\"/></method>\n"
                "    <method name=\"Rename\"><arg name=\"uris\" type=\"as\" direction=\"in\"/>"
                "<arg name=\"error\" type=\"s\" direction=\"out\"/></method>\n"
                "    <method name=\"Unpack\"><arg name=\"uris\" type=\"as\" direction=\"in\"/>"
                "<arg name=\"error\" type=\"s\" direction=\"out\"/></method>\n"
                "    <method name=\"UnpackHere\"><arg name=\"uris\" type=\"as\" direction=\"in\"/>"
                "<arg name=\"error\" type=\"s\" direction=\"out\"/></method>\n"
                "    <method name=\"UnpackFolder\"><arg name=\"uris\" type=\"as\" direction=\"in\"/>"
                "<arg name=\"error\" type=\"s\" direction=\"out\"/></method>\n"
                "    <method name=\"ProtectedPack\"><arg name=\"uris\" type=\"as\" direction=\"in\"/>"
                "<arg name=\"error\" type=\"s\" direction=\"out\"/></method>\n"
                "    <method name=\"Preview\"><arg name=\"uris\" type=\"as\" direction=\"in\"/>"
                "<arg name=\"error\" type=\"s\" direction=\"out\"/></method>\n"
                "    <method name=\"PerformService\"><arg name=\"title\" type=\"s\" direction=\"in\"/>"
                "<arg name=\"uris\" type=\"as\" direction=\"in\"/><arg name=\"error\" type=\"s\" direction=\"out\"/>"
                "</method>\n"
                "  </interface>\n")

public:
    ServicesAdaptor(QObject* parent, ApplicationBus::Receiver& receiver)
        : QDBusAbstractAdaptor(parent), receiver_(receiver) {}

public slots:
    QString Pack(const QStringList& uris, const QDBusMessage& m) { return call(Service::pack, uris, m); }
    QString Rename(const QStringList& uris, const QDBusMessage& m) { return call(Service::rename, uris, m); }
    QString Unpack(const QStringList& uris, const QDBusMessage& m) { return call(Service::unpack, uris, m); }
    QString UnpackHere(const QStringList& uris, const QDBusMessage& m) { return call(Service::unpackHere, uris, m); }
    QString UnpackFolder(const QStringList& uris, const QDBusMessage& m) {
        return call(Service::unpackFolder, uris, m);
    }
    QString ProtectedPack(const QStringList& uris, const QDBusMessage& m) {
        return call(Service::protectedPack, uris, m);
    }
    QString Preview(const QStringList& uris, const QDBusMessage& m) { return call(Service::preview, uris, m); }

    // An unknown title is answered with an error, as a Service that cannot
    // be performed is.
    QString PerformService(const QString& title, const QStringList& uris, const QDBusMessage& message) {
        message.setDelayedReply(true);
        if (receiver_.performService(title, uris, answering(message))) return {};
        QDBusConnection::sessionBus().send(message.createErrorReply(
            QDBusError::InvalidArgs, QStringLiteral("No Service is titled \"%1\"").arg(title)));
        afterReply(parent(), receiver_);
        return {};
    }

private:
    using Service = ApplicationBus::Service;

    QString call(Service service, const QStringList& uris, const QDBusMessage& message) {
        message.setDelayedReply(true);
        receiver_.service(service, uris, answering(message));
        return {};
    }

    // Sends the reply to `message`; the handled notice follows while the
    // bus object is still there.
    ApplicationBus::Receiver::Answer answering(const QDBusMessage& message) {
        return [message, root = QPointer<QObject>(parent()), receiver = &receiver_](const QString& refusal) {
            QDBusConnection::sessionBus().send(message.createReply(refusal));
            if (root) afterReply(root, *receiver);
        };
    }

    ApplicationBus::Receiver& receiver_;
};

}  // namespace

struct ApplicationBus::Objects {
    QObject root;
    ApplicationAdaptor* application;
    ServicesAdaptor* services;
    bool registered = false;

    explicit Objects(Receiver& receiver)
        : application(new ApplicationAdaptor(&root, receiver)), services(new ServicesAdaptor(&root, receiver)) {}
};

ApplicationBus::ApplicationBus(Receiver& receiver) : receiver_(receiver), objects_(std::make_unique<Objects>(receiver)) {}

ApplicationBus::~ApplicationBus() {
    if (objects_->registered) QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(path));
}

ApplicationBus::Claim ApplicationBus::claim() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return Claim::noBus;
    if (!bus.registerObject(QString::fromLatin1(path), &objects_->root, QDBusConnection::ExportAdaptors))
        return Claim::noBus;
    objects_->registered = true;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        QString::fromLatin1(name), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) return Claim::owned;
    bus.unregisterObject(QString::fromLatin1(path));
    objects_->registered = false;
    // A bus that refuses the name for any other reason leaves this process alone.
    return reply.isValid() ? Claim::taken : Claim::noBus;
}

bool ApplicationBus::handOver(const QStringList& uris) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QString service = QString::fromLatin1(name), object = QString::fromLatin1(path),
                  interface = QString::fromLatin1(applicationInterface);
    QDBusMessage call = uris.isEmpty()
                            ? QDBusMessage::createMethodCall(service, object, interface, QStringLiteral("Activate"))
                            : QDBusMessage::createMethodCall(service, object, interface, QStringLiteral("Open"));
    if (!uris.isEmpty()) call << uris;
    call << QVariantMap();
    // The owner was there a moment ago; should it have gone meanwhile, the bus
    // must not start a third process for this.
    call.setAutoStartService(false);
    return bus.call(call).type() == QDBusMessage::ReplyMessage;
}

bool ApplicationBus::startedByBus() { return qEnvironmentVariableIsSet("DBUS_STARTER_BUS_TYPE"); }

#include "ApplicationBus.moc"
