// A stand-in for the file manager's org.freedesktop.FileManager1 service on a
// test's private bus: it takes the name, and appends one line per ShowItems
// call (the URIs, separated by spaces) to the file named on its command line,
// so a test sees exactly what the application asked to have selected.
//   fake_file_manager <record-file>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>

class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit FileManager(QString record) : record_(std::move(record)) {}

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) { write(uris); }
    void ShowFolders(const QStringList& uris, const QString& startupId) {}
    void ShowItemProperties(const QStringList& uris, const QString& startupId) {}

private:
    void write(const QStringList& uris) {
        QFile file(record_);
        if (!file.open(QIODevice::Append)) return;
        file.write(uris.join(QLatin1Char(' ')).toUtf8() + '\n');
    }
    QString record_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    FileManager manager(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.FileManager1")))
        return 1;
    // The bus started it; it goes when the bus goes.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!QDBusConnection::sessionBus().isConnected()) app.quit();
    });
    watch.start(100);
    return app.exec();
}

#include "fake_file_manager.moc"
