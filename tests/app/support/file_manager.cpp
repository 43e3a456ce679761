// The record is a plain file the fake appends to, so reading it never races
// the bus: a call is either a whole line or not there yet.
#include "support/file_manager.hpp"
#include "support/app_support.hpp"

#include <QFile>

namespace apptest {

FakeFileManager::FakeFileManager(const testsupport::SessionBus& bus) : record_(dir_ / "calls") {
    testsupport::write_file(record_, "");
    bus.addService("org.freedesktop.FileManager1", std::string(FAKE_FILE_MANAGER) + " " + record_);
}

std::vector<QStringList> FakeFileManager::calls() const {
    std::vector<QStringList> out;
    QFile file(QString::fromStdString(record_));
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) out.push_back(QString::fromUtf8(line).split(QLatin1Char(' ')));
    return out;
}

bool FakeFileManager::waitForCalls(std::size_t count, int ms) const {
    return waitFor([&] { return calls().size() >= count; }, ms);
}

void FakeFileManager::clear() const { testsupport::write_file(record_, ""); }

}  // namespace apptest
